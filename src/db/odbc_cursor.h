#pragma once
// Rows of an ODBC query as values: fetched a rowset at a time into bound buffers while every
// column has a bounded width, else row by row with each value read in pieces.

#include <memory>
#include <string>

#include "db/connection.h"

namespace db::odbc {

struct Session;

// Runs `sql` and reads its rows, `fetch_rows` per fetch where the driver allows.
std::unique_ptr<Cursor> OpenCursor(std::shared_ptr<Session> session, const std::string& sql, int fetch_rows);

}  // namespace db::odbc
