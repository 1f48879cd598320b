#include "db/connection.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

#include "db/odbc_connection.h"
#include "db/sqlite_connection.h"

namespace db {

std::unique_ptr<Connection> Connect(const std::string& connection_string,
                                    const std::filesystem::path& working_directory) {
  constexpr std::string_view kSqlite = "sqlite:";
  constexpr std::string_view kOdbc = "odbc:";
  const std::string_view text = connection_string;
  if (text.starts_with(kSqlite)) {
    const std::filesystem::path file(std::string(text.substr(kSqlite.size())));
    return ConnectSqlite(file.is_absolute() ? file : working_directory / file);
  }
  if (text.starts_with(kOdbc)) return ConnectOdbc(std::string(text.substr(kOdbc.size())));
  throw std::runtime_error(fmt::format("unknown connection scheme in '{}': use sqlite:PATH or odbc:CONNECTION-STRING",
                                       RedactPassword(connection_string)));
}

std::string RedactPassword(std::string_view connection_string) {
  // ODBC connection strings are KEY=VALUE pairs separated by ';', a value possibly in braces.
  std::string result;
  std::size_t position = 0;
  while (position < connection_string.size()) {
    std::size_t equals = connection_string.find('=', position);
    std::size_t separator = connection_string.find(';', position);
    if (equals == std::string_view::npos || (separator != std::string_view::npos && separator < equals)) {
      const std::size_t end = separator == std::string_view::npos ? connection_string.size() : separator + 1;
      result += connection_string.substr(position, end - position);
      position = end;
      continue;
    }
    std::string key(connection_string.substr(position, equals - position));
    std::size_t value_end = equals + 1;
    if (value_end < connection_string.size() && connection_string[value_end] == '{') {
      const std::size_t close = connection_string.find('}', value_end);
      value_end = close == std::string_view::npos ? connection_string.size() : close + 1;
    }
    value_end = std::min(connection_string.find(';', value_end), connection_string.size());
    std::string lowered = key;
    lowered.erase(std::remove_if(lowered.begin(), lowered.end(), [](unsigned char c) { return std::isspace(c); }),
                  lowered.end());
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    result += connection_string.substr(position, equals + 1 - position);
    if (lowered == "pwd" || lowered == "password") {
      result += "***";
    } else {
      result += connection_string.substr(equals + 1, value_end - equals - 1);
    }
    position = value_end;
  }
  return result;
}

}  // namespace db
