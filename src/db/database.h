#pragma once
// A database the run reaches by a connection string from its settings: opened at its first use
// and kept open until the program ends. Every failure names the database it happened in.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "db/connection.h"
#include "db/connection_loss.h"
#include "platform/failure.h"

namespace db {

class Database {
 public:
  // Turns a statement as stored into the text sent to this database's engine.
  using Rewriter = std::function<std::string(const std::string& stored_sql, Connection& connection)>;

  // `label` names the database in messages ("campaign database"); `options` say how to open it.
  Database(std::string label, std::string connection_string, std::filesystem::path working_directory,
           ConnectOptions options, Rewriter rewriter = {});

  // The open connection, opening it on first use ("cannot connect" when that fails).
  Connection& connection();

  // The longest one statement sent from now on may run, where the driver supports it (0: no
  // limit); kept across a new connection.
  void SetStatementTimeout(std::chrono::seconds timeout);

  // Closes the connection, if open, so that the next use opens a new one: after the link broke.
  void Disconnect();

  // Cancels the statement running on the open connection, if any (see Connection::Cancel): from
  // another thread, while the database is in use.
  void Cancel();

  // What `failure`, raised by work on this database, says of the link to it, by the rules of the
  // product it was last connected to (of every product before its first login).
  ConnectionLoss ConnectionLossOf(const platform::Failure& failure) const {
    return db::ConnectionLossOf(failure, product_);
  }

  // The label and the connection string without its password: "campaign database (sqlite:c.db)".
  const std::string& Describe() const { return description_; }

  // Failure context naming this database and `action`, for a FailureScope around work on it.
  platform::FailureContext Context(std::string action) const;

  // The text sent for `stored_sql` (opens the connection when the rewrite depends on the engine).
  std::string Rewrite(const std::string& stored_sql);

  int fetch_rows() const { return options_.fetch_rows; }

 private:
  std::string label_;
  std::string connection_string_;
  std::string description_;  // Describe(), made once: every failure context names it
  std::filesystem::path working_directory_;
  ConnectOptions options_;
  Rewriter rewriter_;
  std::chrono::seconds statement_timeout_{0};
  std::unique_ptr<Connection> connection_;
  // Guards connection_ against Cancel() from another thread; on the heap so that a Database moves.
  std::unique_ptr<std::mutex> connection_mutex_ = std::make_unique<std::mutex>();
  const Product* product_ = nullptr;  // of the last connection; kept after Disconnect()
};

}  // namespace db
