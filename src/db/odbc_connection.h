#pragma once
// The ODBC driver of the database layer: any database with an ODBC driver, through the wide API.

#include <memory>
#include <string>

#include "db/connection.h"

namespace db {

// How row writers send a batch of rows.
enum class OdbcInsertMode {
  kAuto,             // by the database product: kMultiRowValues for PostgreSQL and SQLite
  kParameterArray,   // one single-row insert run over an array of rows (Oracle sends it whole)
  kMultiRowValues,   // one insert listing every row of the batch
};

// Connects with an ODBC connection string ("DSN=station", "Driver={...};Server=...").
// Cursors and row writers it opens keep the session alive until they are gone.
std::unique_ptr<Connection> ConnectOdbc(const std::string& connection_string,
                                        OdbcInsertMode insert_mode = OdbcInsertMode::kAuto);

}  // namespace db
