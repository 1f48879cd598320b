/*
 * Decides whether Inf can be emptied and refilled in one transaction that rolls back. It checks
 * the setting, then the driver, then the catalog's row for Inf, and the first check that says no
 * gives the reason.
 */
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
  // Without a catalog query for this product, the driver's word is taken and Inf counts as atomic.
  if (table_transactions_query == nullptr) return {};
  const std::optional<std::string> name = StoredInfName(connection);
  const auto engine = connection.Query(table_transactions_query(name.value_or("Inf")), 1);
  // No catalog row, or column 1 reading YES, keeps Inf atomic. Column 0 names the engine, and
  // column 2 tells a view from a table.
  if (!engine->Next() || engine->Get(1).AsText() == "YES") return {};
  const std::string engine_name = engine->Get(0).IsNull() ? "unknown" : engine->Get(0).AsText();
  if (engine->Get(1).IsNull()) {
    return {false, fmt::format("Inf is a {} of the {} engine, which the run cannot tell rolls back",
                               engine->Get(2).AsText() == "VIEW" ? "view" : "table", engine_name)};
  }
  return {false, fmt::format("Inf is a table of the {} engine, which cannot roll back", engine_name)};
}

}  // namespace dialer
