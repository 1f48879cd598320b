#pragma once
// The ODBC driver of the database layer: any database with an ODBC driver, through the wide API.

#include <chrono>
#include <memory>
#include <string>

#include "db/connection.h"

namespace db {

// Connects with an ODBC connection string ("DSN=station", "Driver={...};Server=...").
// Cursors and row writers it opens keep the session alive until they are gone.
// `connection_string` with psqlODBC's keys for reading results through a cursor, `fetch_rows` rows
// per round trip (UseDeclareFetch=1, Fetch=N), each added unless the string sets it already.
std::string WithDeclareFetch(const std::string& connection_string, int fetch_rows);

// With `options.reads_long_results`, a psqlODBC connection reads results that way.
std::unique_ptr<Connection> ConnectOdbc(const std::string& connection_string, const ConnectOptions& options = {});

}  // namespace db
