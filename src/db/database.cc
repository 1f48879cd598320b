#include "db/database.h"

#include <exception>
#include <stdexcept>

#include <fmt/format.h>

namespace db {

Database::Database(std::string label, std::string connection_string, std::filesystem::path working_directory,
                   int fetch_rows, Rewriter rewriter)
    : label_(std::move(label)),
      connection_string_(std::move(connection_string)),
      working_directory_(std::move(working_directory)),
      fetch_rows_(fetch_rows),
      rewriter_(std::move(rewriter)) {}

Connection& Database::connection() {
  if (!connection_) {
    try {
      connection_ = Connect(connection_string_, working_directory_);
    } catch (const std::exception&) {
      Fail("cannot connect");
    }
  }
  return *connection_;
}

std::string Database::Describe() const {
  return fmt::format("{} ({})", label_, RedactPassword(connection_string_));
}

std::string Database::Rewrite(const std::string& stored_sql) {
  if (!rewriter_) return stored_sql;
  Connection& open = connection();
  return Guarded(*this, "cannot prepare a statement", [&] { return rewriter_(stored_sql, open); });
}

void Database::Fail(std::string_view what) const {
  std::string cause = "unknown failure";
  try {
    throw;
  } catch (const std::exception& error) {
    cause = error.what();
  } catch (...) {
  }
  // A failure raised by this database's own Fail already carries the description.
  const std::string prefix = Describe() + ": ";
  if (cause.starts_with(prefix)) throw std::runtime_error(cause);
  throw std::runtime_error(fmt::format("{}{}: {}", prefix, what, cause));
}

}  // namespace db
