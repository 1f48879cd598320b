#include "dialer/inf_replacement.h"

#include <fmt/format.h>

#include "dialer/inf_name.h"
#include "platform/failure.h"

namespace dialer {

InfReplacement HowInfIsReplaced(db::Database& station, StationTransactions transactions) {
  if (transactions == StationTransactions::kNone) {
    return {false, "the settings declare the station's store without transactions ([station] transactions = none)"};
  }
  db::Connection& connection = station.connection();
  const platform::FailureScope scope(station.Context("cannot tell whether Inf can roll back"));
  if (!connection.SupportsTransactions()) return {false, "the station's driver reports no transaction support"};

  const auto table_transactions_query = connection.product().table_transactions_query;
  if (table_transactions_query == nullptr) return {};
  const std::optional<std::string> name = StoredInfName(connection);
  const auto engine = connection.Query(table_transactions_query(name.value_or("Inf")), 1);
  if (!engine->Next() || engine->Get(1).AsText() == "YES") return {};
  return {false, fmt::format("Inf is a table of the {} engine, which cannot roll back", engine->Get(0).AsText())};
}

}  // namespace dialer
