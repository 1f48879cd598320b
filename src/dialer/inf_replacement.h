#pragma once
// Whether the station's table Inf can be replaced atomically: emptied and refilled in one
// transaction that the store rolls back whole when the hand-off fails. A store may say it has
// transactions while Inf's own kind of table cannot roll back (MariaDB's Aria and MyISAM, where
// ROLLBACK succeeds and keeps the rows), so the store's catalog is asked too.

#include <string>

#include "db/database.h"
#include "dialer/station_settings.h"

namespace dialer {

struct InfReplacement {
  bool atomic = true;
  std::string why_not;  // when not atomic: the reason, fit for a message
};

// How Inf of the `station` database is replaced under the `transactions` setting. Opens the
// connection; failures name the station database.
InfReplacement HowInfIsReplaced(db::Database& station, StationTransactions transactions);

}  // namespace dialer
