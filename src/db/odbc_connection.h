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

// MariaDB's driver streams a forward-only result rather than hold it whole when the option bit
// 1048576 ("do not cache results of forward-only cursors") is set; its connection string sets its
// options as one number, OPTION. `connection_string` with OPTION set to `data_source_options` (the
// data source's own, which OPTION would replace) with that bit, unless it sets OPTION or OPTIONS.
std::string WithStreamedResults(const std::string& connection_string, unsigned long data_source_options);

// With `options.reads_long_results`, a psqlODBC connection reads results through a cursor, and one
// through MariaDB's driver streams them.
std::unique_ptr<Connection> ConnectOdbc(const std::string& connection_string, const ConnectOptions& options = {});

}  // namespace db
