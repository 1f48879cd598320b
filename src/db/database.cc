#include "db/database.h"

#include <fmt/format.h>

namespace db {

Database::Database(std::string label, std::string connection_string, std::filesystem::path working_directory,
                   ConnectOptions options, Rewriter rewriter)
    : label_(std::move(label)),
      connection_string_(std::move(connection_string)),
      working_directory_(std::move(working_directory)),
      options_(options),
      rewriter_(std::move(rewriter)) {}

Connection& Database::connection() {
  if (!connection_) {
    const platform::FailureScope scope(Context("cannot connect"));
    connection_ = Connect(connection_string_, working_directory_, options_);
    connection_->SetStatementTimeout(statement_timeout_);
    product_ = &connection_->product();
  }
  return *connection_;
}

void Database::SetStatementTimeout(std::chrono::seconds timeout) {
  statement_timeout_ = timeout;
  if (connection_) connection_->SetStatementTimeout(timeout);
}

std::string Database::Describe() const {
  return fmt::format("{} ({})", label_, RedactPassword(connection_string_));
}

platform::FailureContext Database::Context(std::string action) const {
  return {.database = Describe(), .action = std::move(action)};
}

std::string Database::Rewrite(const std::string& stored_sql) {
  if (!rewriter_) return stored_sql;
  Connection& open = connection();
  const platform::FailureScope scope(Context("cannot prepare a statement"));
  return rewriter_(stored_sql, open);
}

}  // namespace db
