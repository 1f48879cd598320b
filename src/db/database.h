#pragma once
// A database the run reaches by a connection string from its settings: opened at its first use
// and kept open until the program ends. Every failure names the database it happened in.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace db {

class Database {
 public:
  // Turns a statement as stored into the text sent to this database's engine.
  using Rewriter = std::function<std::string(const std::string& stored_sql, Connection& connection)>;

  // `label` names the database in messages ("campaign database").
  Database(std::string label, std::string connection_string, std::filesystem::path working_directory,
           int fetch_rows, Rewriter rewriter = {});

  // The open connection, opening it on first use.
  Connection& connection();

  // The label and the connection string without its password: "campaign database (sqlite:c.db)".
  std::string Describe() const;

  // The text sent for `stored_sql` (opens the connection when the rewrite depends on the engine).
  std::string Rewrite(const std::string& stored_sql);

  int fetch_rows() const { return fetch_rows_; }

  // Rethrows the exception in flight as a failure of this database: "<Describe()>: <what>: <cause>".
  [[noreturn]] void Fail(std::string_view what) const;

 private:
  std::string label_;
  std::string connection_string_;
  std::filesystem::path working_directory_;
  int fetch_rows_;
  Rewriter rewriter_;
  std::unique_ptr<Connection> connection_;
};

// Runs `action`; a failure inside it becomes a failure of `database` naming `what`.
template <typename Action>
decltype(auto) Guarded(Database& database, std::string_view what, Action&& action) {
  try {
    return action();
  } catch (const std::exception&) {
    database.Fail(what);
  }
}

}  // namespace db
