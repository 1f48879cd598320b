#include "db/database.h"

#include <fmt/format.h>

namespace db {

Database::Database(std::string label, std::string connection_string, std::filesystem::path working_directory,
                   ConnectOptions options, Rewriter rewriter)
    : label_(std::move(label)),
      connection_string_(std::move(connection_string)),
      description_(fmt::format("{} ({})", label_, RedactPassword(connection_string_))),
      working_directory_(std::move(working_directory)),
      options_(options),
      rewriter_(std::move(rewriter)) {}

Connection& Database::connection() {
  if (!connection_) {
    const platform::FailureScope scope(Context("cannot connect"));
    std::unique_ptr<Connection> opened = Connect(connection_string_, working_directory_, options_);
    opened->SetStatementTimeout(statement_timeout_);
    product_ = &opened->product();
    const std::lock_guard lock(*connection_mutex_);
    connection_ = std::move(opened);
  }
  return *connection_;
}

void Database::Disconnect() {
  std::unique_ptr<Connection> closing;
  const std::lock_guard lock(*connection_mutex_);
  closing = std::move(connection_);
}

void Database::Cancel() {
  const std::lock_guard lock(*connection_mutex_);
  if (connection_) connection_->Cancel();
}

void Database::SetStatementTimeout(std::chrono::seconds timeout) {
  statement_timeout_ = timeout;
  if (connection_) connection_->SetStatementTimeout(timeout);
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
