#pragma once
// The station's table Inf under the name its store keeps it by. A store whose table names keep
// their case (MariaDB and MySQL on Linux, a quoted name in PostgreSQL) would not find "Inf" or
// "inf" written another way, so the run looks the name up in the store's catalog.

#include <optional>
#include <string>

#include "db/connection.h"

namespace dialer {

// The name of the one table of the connection's current database or schema called Inf in any
// letter case. Fails when there is none, or more than one (naming them). nullopt where the run
// cannot read this kind of store's catalog: the statements then name Inf as written.
std::optional<std::string> StoredInfName(db::Connection& connection);

// Inf as the station's statements name it: the stored name in the store's quotes, or Inf as written
// where the catalog cannot be read.
std::string InfNameAsSent(db::Connection& connection);

}  // namespace dialer
