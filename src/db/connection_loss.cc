#include "db/connection_loss.h"

namespace db {

bool IsConnectionLoss(const platform::Failure& failure) {
  const platform::FailureContext& context = failure.context();
  if (!context.sqlstate.starts_with("08")) return false;
  if (context.cause.find("FATAL:") == std::string::npos) return true;
  return context.cause.find("the database system is ") != std::string::npos;
}

}  // namespace db
