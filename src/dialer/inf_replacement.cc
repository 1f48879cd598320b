#include "dialer/inf_replacement.h"

#include <fmt/format.h>

#include "dialer/inf_name.h"
#include "platform/failure.h"

namespace dialer {
namespace {

// `text` as a MySQL string literal: a quote or a backslash doubled.
std::string MysqlLiteral(const std::string& text) {
  std::string literal = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') literal += c;
    literal += c;
  }
  return literal + "'";
}

}  // namespace

InfReplacement HowInfIsReplaced(db::Database& station, StationTransactions transactions) {
  if (transactions == StationTransactions::kNone) {
    return {false, "the settings declare the station's store without transactions ([station] transactions = none)"};
  }
  db::Connection& connection = station.connection();
  const platform::FailureScope scope(station.Context("cannot tell whether Inf can roll back"));
  if (!connection.SupportsTransactions()) return {false, "the station's driver reports no transaction support"};

  const std::string product = connection.DbmsName();
  if (product != "MariaDB" && product != "MySQL") return {};
  const std::optional<std::string> name = StoredInfName(connection);
  const auto engine = connection.Query(
      "select t.engine, coalesce(e.transactions, 'NO') from information_schema.tables t"
      " left join information_schema.engines e on e.engine = t.engine"
      " where t.table_schema = database() and t.table_name = " + MysqlLiteral(name.value_or("Inf")),
      1);
  if (!engine->Next() || engine->Get(1).AsText() == "YES") return {};
  return {false, fmt::format("Inf is a table of the {} engine, which cannot roll back", engine->Get(0).AsText())};
}

}  // namespace dialer
