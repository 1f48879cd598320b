#include "app/settings_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "app/ini_text.h"
#include "campaign_db/dialect.h"
#include "db/connection.h"
#include "platform/duration_text.h"
#include "platform/path_text.h"
#include "platform/text_file.h"

namespace app {
namespace {

using std::chrono::seconds;

// Timeouts and the wait limit: a longer one would only hide a stuck run.
constexpr seconds kWeek = std::chrono::hours(24 * 7);

[[noreturn]] void Refuse(const IniEntry& entry, const std::string& what) { throw IniError(entry.line, what); }

// A value as a message may show it: a password pasted under the wrong key stays hidden.
std::string Shown(std::string_view value) { return db::RedactPassword(value); }

int Count(const IniEntry& entry, int minimum, int maximum) {
  int value = 0;
  const std::string_view text = entry.value;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size() && value >= minimum &&
      value <= maximum) {
    return value;
  }
  if (maximum == std::numeric_limits<int>::max()) {
    Refuse(entry, fmt::format("{} must be a whole number of at least {}, not '{}'", entry.key, minimum,
                              Shown(entry.value)));
  }
  Refuse(entry, fmt::format("{} must be a whole number from {} to {}, not '{}'", entry.key, minimum, maximum,
                            Shown(entry.value)));
}

seconds Duration(const IniEntry& entry, seconds minimum) {
  const auto duration = platform::ParseDuration(entry.value);
  if (duration && *duration >= minimum && *duration <= kWeek) return *duration;
  Refuse(entry, fmt::format("{} must be a duration from {} to {} (a week), written as 45s, 90m, 23h or a number of "
                            "seconds, not '{}'",
                            entry.key, platform::DurationText(minimum), platform::DurationText(kWeek),
                            Shown(entry.value)));
}

template <typename Value>
Value Choice(const IniEntry& entry, std::initializer_list<std::pair<std::string_view, Value>> choices) {
  std::string names;
  std::size_t left = choices.size();
  for (const auto& [name, value] : choices) {
    if (name == entry.value) return value;
    names += name;
    --left;
    names += left > 1 ? ", " : left == 1 ? " or " : "";
  }
  Refuse(entry, fmt::format("{} must be {}, not '{}'", entry.key, names, Shown(entry.value)));
}

bool IsSchemeName(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
          c == '.')) {
      return false;
    }
  }
  return true;
}

// A connection string is shown by its scheme alone: the rest may hold a password, and a value
// that does not even start with a scheme may be a bare ODBC string with one.
std::string Connection(const IniEntry& entry) {
  const std::string_view value = entry.value;
  for (const std::string_view scheme : {"sqlite:", "odbc:"}) {
    if (!value.starts_with(scheme)) continue;
    if (value.size() == scheme.size()) Refuse(entry, fmt::format("connection names nothing after '{}'", scheme));
    return std::string(value);
  }
  const std::size_t colon = value.find(':');
  const std::string_view scheme = value.substr(0, colon);
  Refuse(entry, colon != std::string_view::npos && IsSchemeName(scheme)
                    ? fmt::format("connection must be sqlite:PATH or odbc:CONNECTION-STRING (the scheme '{}' is "
                                  "unknown)",
                                  scheme)
                    : std::string("connection must be sqlite:PATH or odbc:CONNECTION-STRING (the value starts "
                                  "with neither)"));
}

std::string Dialect(const IniEntry& entry) {
  if (entry.value != "auto" && !campaign_db::ParseDialect(entry.value)) {
    Refuse(entry, fmt::format("dialect must be auto, oracle, postgresql or sqlite, not '{}'", Shown(entry.value)));
  }
  return std::string(entry.value);
}

std::string Folder(const IniEntry& entry) {
  if (entry.value.empty()) Refuse(entry, "folder must not be empty");
  return std::string(entry.value);
}

void TakeCampaign(campaign_db::CampaignSettings& campaign, const IniEntry& entry) {
  const std::string_view key = entry.key;
  if (key == "connection") {
    campaign.connection = Connection(entry);
  } else if (key == "dialect") {
    campaign.dialect = Dialect(entry);
  } else if (key == "fetch_rows") {
    campaign.fetch_rows = Count(entry, 1, 10000);
  } else if (key == "poll_seconds") {
    campaign.poll_seconds = Count(entry, 0, 3600);
  } else if (key == "wait_limit") {
    campaign.wait_limit = Duration(entry, seconds(0));
  } else if (key == "connect_timeout") {
    campaign.connect_timeout = Duration(entry, seconds(1));
  } else if (key == "statement_timeout") {
    campaign.statement_timeout = Duration(entry, seconds(0));
  } else {
    Refuse(entry, fmt::format("unknown key '{}' in [campaign]", key));
  }
}

void TakeStation(dialer::StationSettings& station, const IniEntry& entry) {
  using dialer::InsertMode;
  using dialer::StationTransactions;
  const std::string_view key = entry.key;
  if (key == "connection") {
    station.connection = Connection(entry);
  } else if (key == "folder") {
    station.folder = Folder(entry);
  } else if (key == "connect_timeout") {
    station.connect_timeout = Duration(entry, seconds(1));
  } else if (key == "statement_timeout") {
    station.statement_timeout = Duration(entry, seconds(0));
  } else if (key == "max_left_out") {
    station.max_left_out = Count(entry, 0, std::numeric_limits<int>::max());
  } else if (key == "transactions") {
    station.transactions =
        Choice<StationTransactions>(entry, {{"auto", StationTransactions::kAuto}, {"none", StationTransactions::kNone}});
  } else if (key == "insert_mode") {
    station.insert_mode =
        Choice<InsertMode>(entry, {{"auto", InsertMode::kAuto},
                                   {"multi_row", InsertMode::kMultiRow},
                                   {"array", InsertMode::kArray},
                                   {"single", InsertMode::kSingle}});
  } else {
    Refuse(entry, fmt::format("unknown key '{}' in [station]", key));
  }
}

void TakeReport(run::ReportSettings& report, const IniEntry& entry) {
  if (entry.key == "metrics_file") {
    report.metrics_file = entry.value;
  } else if (entry.key == "log_file") {
    report.log_file = entry.value;
  } else {
    Refuse(entry, fmt::format("unknown key '{}' in [report]", entry.key));
  }
}

// The whole content of `file`, which must be a regular file.
std::string ReadSettingsText(const std::filesystem::path& file) {
  const std::string name = platform::PathText(file);
  std::error_code ignored;
  const auto type = std::filesystem::status(file, ignored).type();
  if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found &&
      type != std::filesystem::file_type::none) {
    throw SettingsError(fmt::format("{}: the settings file is not a regular file", name));
  }
  std::FILE* stream = platform::OpenForReading(file);
  if (stream == nullptr) {
    throw SettingsError(fmt::format("{}: cannot read the settings file: {}", name, std::strerror(errno)));
  }
  std::string text;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, count);
  const bool failed = std::ferror(stream) != 0;
  const int cause = errno;
  std::fclose(stream);
  if (failed) throw SettingsError(fmt::format("{}: cannot read the settings file: {}", name, std::strerror(cause)));
  return text;
}

}  // namespace

run::RunSettings LoadSettings(const std::filesystem::path& file, bool must_exist) {
  // A link to a missing file is a mistake to report, not an absent file.
  std::error_code ignored;
  if (!must_exist && std::filesystem::symlink_status(file, ignored).type() == std::filesystem::file_type::not_found) {
    return {};
  }
  const std::string text = ReadSettingsText(file);
  run::RunSettings settings;
  try {
    ReadIniText(text, {"campaign", "station", "report"}, [&](const IniEntry& entry) {
      if (entry.section == "campaign") {
        TakeCampaign(settings.campaign, entry);
      } else if (entry.section == "station") {
        TakeStation(settings.station, entry);
      } else {
        TakeReport(settings.report, entry);
      }
    });
  } catch (const IniError& error) {
    throw SettingsError(fmt::format("{}:{}: {}", platform::PathText(file), error.line(), error.what()));
  }
  return settings;
}

std::string SettingsReference() {
  const run::RunSettings defaults;
  const auto& campaign = defaults.campaign;
  const auto& station = defaults.station;
  // "key = default" padded so that the comments line up.
  const auto line = [](std::string_view key, const auto& value, std::string_view comment) {
    return fmt::format("{:<34}; {}\n", fmt::format("{} = {}", key, value), comment);
  };
  using platform::DurationText;
  return "Settings file: dailyfill.ini in the working directory, or the file of --config.\n"
         "Every key is optional; an unknown section or key, or a key written twice, is an error.\n"
         "Durations: 45s, 90m, 23h or a number of seconds, at most a week.\n\n"
         "[campaign]\n" +
         line("connection", campaign.connection,
              "sqlite:PATH (relative to the working directory) or odbc:CONNECTION-STRING") +
         line("dialect", campaign.dialect, "auto | oracle | postgresql | sqlite") +
         line("fetch_rows", campaign.fetch_rows, "rows fetched per round trip when reading the call list; 1 to 10000") +
         line("poll_seconds", campaign.poll_seconds,
              "pause between two tries of the control wait; 0 = back to back; up to 3600") +
         line("wait_limit", DurationText(campaign.wait_limit), "the control wait gives up after this; 0 = no limit") +
         line("connect_timeout", DurationText(campaign.connect_timeout), "the longest a login may take; at least 1s") +
         line("statement_timeout", DurationText(campaign.statement_timeout),
              "one statement after the wait, where the driver supports it; 0 = none") +
         "\n[station]\n" +
         line("connection", station.connection, "the store behind the station's alias Virura_n (e.g. odbc:DSN=Virura_n)") +
         line("folder", station.folder, "the station folder, where the run writes its file of numbers") +
         line("connect_timeout", DurationText(station.connect_timeout), "the longest a login may take; at least 1s") +
         line("statement_timeout", DurationText(station.statement_timeout),
              "one statement, where the driver supports it; 0 = none") +
         line("max_left_out", station.max_left_out,
              "rows the station cannot take are left out and warned; above this many the run exits 1") +
         line("transactions", "auto", "auto | none: declare a store whose tables cannot roll back") +
         line("insert_mode", "auto", "auto | multi_row | array | single") +
         "\n[report]\n" +
         line("metrics_file", "", "Prometheus textfile replaced at the start and end of every run; empty = none") +
         line("log_file", "", "each run's summary, warnings and failure are appended here; empty = none") +
         "\nWorking directory: When.txt (run log, must exist), Flag.txt (phase flag, \"0\" or \"1\").\n"
         "Exit status: 0 the run finished, 1 the run failed, 2 invalid command line or settings.";
}

}  // namespace app
