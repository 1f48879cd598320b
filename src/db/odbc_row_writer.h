#pragma once
// Appending rows through ODBC: values converted to UTF-16 as they come, sent a batch at a time.

#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/odbc_connection.h"

namespace db::odbc {

struct Session;

// A writer of rows to `table`'s `columns`, each name quoted with `quote` (none when empty).
// `mode` says how a batch goes; kAuto takes parameter arrays where the driver reports them and
// keeps track of failed rows in them, otherwise one row per execution. A batch the store did not
// take whole, or whose values it changed (`product` names its warnings of that), fails.
std::unique_ptr<RowWriter> OpenRowWriter(std::shared_ptr<Session> session, const std::string& table,
                                         const std::vector<std::string>& columns, const std::string& quote,
                                         OdbcInsertMode mode, const Product& product);

}  // namespace db::odbc
