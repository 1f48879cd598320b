#pragma once
// The SQLite driver of the database layer: a database file through the SQLite C API.

#include <filesystem>
#include <memory>

#include "db/connection.h"

namespace db {

// Opens an existing SQLite file for reading and writing; a missing file fails, naming it.
std::unique_ptr<Connection> ConnectSqlite(const std::filesystem::path& file);

}  // namespace db
