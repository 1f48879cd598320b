#include "db/connection.h"

#include <fmt/format.h>

#include "db/connection_string.h"
#include "db/odbc_connection.h"
#include "db/sqlite_connection.h"
#include "platform/failure.h"
#include "platform/path_text.h"

namespace db {

std::unique_ptr<Connection> Connect(const std::string& connection_string,
                                    const std::filesystem::path& working_directory,
                                    const ConnectOptions& options) {
  const std::string_view text = connection_string;
  if (text.starts_with(kSqliteScheme)) {
    const std::filesystem::path file = platform::PathFromUtf8(text.substr(kSqliteScheme.size()));
    return ConnectSqlite(file.is_absolute() ? file : working_directory / file);
  }
  if (const std::optional<std::string_view> odbc = OdbcPart(text)) return ConnectOdbc(std::string(*odbc), options);
  throw platform::Failure(
      fmt::format("unknown connection scheme in '{}': use {}", RedactPassword(connection_string), kConnectionForms));
}

std::optional<std::string_view> OdbcPart(std::string_view connection_string) {
  if (!connection_string.starts_with(kOdbcScheme)) return std::nullopt;
  return connection_string.substr(kOdbcScheme.size());
}

std::string RedactPassword(std::string_view connection_string) {
  std::string result;
  std::size_t copied = 0;
  for (const PasswordField& field : PasswordFields(connection_string)) {
    result += connection_string.substr(copied, field.begin - copied);
    result += "***";
    // A password without braces ends at the first ';', but the one meant may go on after it
    // ("Pwd=pa;ss}w{rd"): nothing after it is shown.
    if (field.begin == field.end || connection_string[field.begin] != '{') return result;
    copied = field.end;
  }
  result += connection_string.substr(copied);
  return result;
}

}  // namespace db
