#pragma once
// The day's inserts as one transaction on the campaign database: they commit together or not at
// all, so a kill or a lost connection in the middle leaves none of the day's rows.

#include "db/database.h"

namespace run {

class FillTransaction {
 public:
  // Begins the transaction (opening the connection if needed).
  explicit FillTransaction(db::Database& database);
  // Rolls back unless committed; a rollback that fails (the connection is gone) leaves the
  // failure that brought us here to be reported, and the server drops the open transaction.
  ~FillTransaction();
  FillTransaction(const FillTransaction&) = delete;
  FillTransaction& operator=(const FillTransaction&) = delete;

  void Commit();

 private:
  db::Database& database_;
  bool committed_ = false;
};

}  // namespace run
