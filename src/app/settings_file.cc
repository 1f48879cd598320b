#include "app/settings_file.h"

#include <ini.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "campaign_db/dialect.h"
#include "platform/path_text.h"
#include "platform/text_file.h"

namespace app {
namespace {

struct ParseState {
  run::RunSettings settings;
  std::string error;  // the first error, without its line
};

std::optional<int> ParseCount(std::string_view text, int minimum) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < minimum) return std::nullopt;
  return value;
}

bool KnownScheme(std::string_view connection) {
  return (connection.starts_with("sqlite:") && connection.size() > 7) ||
         (connection.starts_with("odbc:") && connection.size() > 5);
}

// Takes one key; returns the error for a bad one, empty when it is taken.
std::string Take(run::RunSettings& settings, std::string_view section, std::string_view key, std::string_view value) {
  const auto count = [&](int& target, int minimum) -> std::string {
    if (auto parsed = ParseCount(value, minimum)) {
      target = *parsed;
      return {};
    }
    return fmt::format("{} must be a whole number of at least {}, not '{}'", key, minimum, value);
  };
  const auto connection = [&](std::string& target) -> std::string {
    if (!KnownScheme(value)) {
      return fmt::format("connection must be sqlite:PATH or odbc:CONNECTION-STRING (the scheme of '{}' is unknown)",
                         value.substr(0, value.find(':')));
    }
    target = value;
    return {};
  };
  if (section == "campaign") {
    auto& campaign = settings.campaign;
    if (key == "connection") return connection(campaign.connection);
    if (key == "dialect") {
      if (value != "auto" && !campaign_db::ParseDialect(value)) {
        return fmt::format("dialect must be auto, oracle, postgresql or sqlite, not '{}'", value);
      }
      campaign.dialect = value;
      return {};
    }
    if (key == "fetch_rows") return count(campaign.fetch_rows, 1);
    if (key == "poll_seconds") return count(campaign.poll_seconds, 0);
    return fmt::format("unknown key '{}' in [campaign]", key);
  }
  if (section == "station") {
    auto& station = settings.station;
    if (key == "connection") return connection(station.connection);
    if (key == "folder") {
      if (value.empty()) return "folder must not be empty";
      station.folder = value;
      return {};
    }
    return fmt::format("unknown key '{}' in [station]", key);
  }
  return fmt::format("unknown section [{}] (key '{}')", section, key);
}

int Handler(void* user, const char* section, const char* name, const char* value) {
  auto& state = *static_cast<ParseState*>(user);
  std::string error = Take(state.settings, section, name, value);
  if (error.empty()) return 1;
  if (state.error.empty()) state.error = std::move(error);
  return 0;
}

}  // namespace

run::RunSettings LoadSettings(const std::filesystem::path& file, bool must_exist) {
  std::FILE* stream = platform::OpenForReading(file);
  if (stream == nullptr) {
    std::error_code ignored;
    if (!must_exist && !std::filesystem::exists(file, ignored)) return {};
    throw SettingsError(
        fmt::format("{}: cannot read the settings file: {}", platform::PathText(file), std::strerror(errno)));
  }
  ParseState state;
  const int line = ini_parse_file(stream, Handler, &state);
  std::fclose(stream);
  if (line > 0) {
    const std::string what = state.error.empty() ? "expected [section] or key = value" : state.error;
    throw SettingsError(fmt::format("{}:{}: {}", platform::PathText(file), line, what));
  }
  if (line < 0) throw SettingsError(fmt::format("{}: cannot read the settings file", platform::PathText(file)));
  return state.settings;
}

std::string SettingsReference() {
  const run::RunSettings defaults;
  return fmt::format(
      R"(Settings file: dailyfill.ini in the working directory, or the file of --config.
Every key is optional; an unknown section or key is an error.

[campaign]
connection = {}   ; sqlite:PATH (relative to the working directory) or odbc:CONNECTION-STRING
dialect = {}                   ; auto | oracle | postgresql | sqlite
fetch_rows = {}                  ; rows fetched per round trip when reading the call list
poll_seconds = {}                 ; pause between two tries of the control wait; 0 = back to back

[station]
connection = {}    ; the store behind the station's alias Virura_n (e.g. odbc:DSN=Virura_n)
folder = {}                  ; the station folder, where the run writes its file of numbers

Working directory: When.txt (run log, must exist), Flag.txt (phase flag, "0" or "1").
Exit status: 0 the run finished, 1 the run failed, 2 invalid command line or settings.)",
      defaults.campaign.connection, defaults.campaign.dialect, defaults.campaign.fetch_rows,
      defaults.campaign.poll_seconds, defaults.station.connection, defaults.station.folder);
}

}  // namespace app
