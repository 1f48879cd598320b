#pragma once
// A transaction on a database that rolls back unless it was committed: a failure, a kill or a
// stop in the middle leaves none of its statements' work. The run's fill and the hand-off into
// Inf are each one.

#include <string>

#include "db/database.h"

namespace db {

class Transaction {
 public:
  // Begins the transaction of `what` ("the fill", "Inf"), opening the connection if needed; a
  // failure names the database and "cannot begin <what>'s transaction".
  Transaction(Database& database, std::string what);
  // Rolls back unless committed; a rollback that fails (the connection is gone) leaves the
  // failure that brought us here to be reported, and the server drops the open transaction.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // A failure names the database and "cannot commit <what>".
  void Commit();
  bool committed() const { return committed_; }

 private:
  Database& database_;
  std::string what_;
  bool committed_ = false;
};

}  // namespace db
