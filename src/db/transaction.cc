#include "db/transaction.h"

#include <utility>

#include "platform/failure.h"

namespace db {

Transaction::Transaction(Database& database, std::string what) : database_(database), what_(std::move(what)) {
  const platform::FailureScope scope(database_.Context("cannot begin " + what_ + "'s transaction"));
  database_.connection().Begin();
}

Transaction::~Transaction() {
  if (committed_) return;
  try {
    database_.connection().Rollback();
  } catch (...) {
    // The failure that brought us here is the one to report.
  }
}

void Transaction::Commit() {
  const platform::FailureScope scope(database_.Context("cannot commit " + what_));
  database_.connection().Commit();
  committed_ = true;
}

}  // namespace db
