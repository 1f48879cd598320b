#pragma once
// `dailyfill history`: the days newest first, from the history of days, the day record and the
// calendar: each day's kind, what became of it and its figures (--json for one JSON array).
// Reads only: a line of the history that cannot be read is left out and warned of.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/clock.h"
#include "run/day_history.h"
#include "run/run_settings.h"

namespace app {

struct HistoryOptions {
  int days = 31;
  bool json = false;
};

// Adds the options of the subcommand `history` to it; they go to `options`.
void AddHistoryOptions(CLI::App& history, HistoryOptions& options);

// Reads the working folder's history and day record and prints `options.days` days up to `today`.
// `warn` is told of the history's lines that cannot be read, which are left out, and of its days
// dated after today.
void RunHistory(const HistoryOptions& options, const run::RunSettings& settings,
                const std::filesystem::path& working_directory, const platform::LocalTime& today, std::ostream& out,
                const std::function<void(const std::string&)>& warn);

void PrintHistory(const std::vector<run::DayOfHistory>& days, std::ostream& out);
void PrintHistoryJson(const std::vector<run::DayOfHistory>& days, std::ostream& out);

}  // namespace app
