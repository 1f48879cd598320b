#include "run/fill_transaction.h"

#include "platform/failure.h"

namespace run {

FillTransaction::FillTransaction(db::Database& database) : database_(database) {
  const platform::FailureScope scope(database_.Context("cannot begin the fill's transaction"));
  database_.connection().Begin();
}

FillTransaction::~FillTransaction() {
  if (committed_) return;
  try {
    database_.connection().Rollback();
  } catch (...) {
    // The failure that brought us here is the one to report.
  }
}

void FillTransaction::Commit() {
  const platform::FailureScope scope(database_.Context("cannot commit the fill"));
  database_.connection().Commit();
  committed_ = true;
}

}  // namespace run
