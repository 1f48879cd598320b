#pragma once
// Fresh databases of every backend the program supports, with a schema of the repository loaded,
// for suites that run the same cases on each.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace test_support {

enum class Backend { kSqlite, kSqliteOdbc, kPostgresOdbc };

// "Sqlite", "SqliteOdbc", "PostgresOdbc": fit for test names.
std::string BackendName(Backend backend);
// The name generator of suites parameterized by backend: "Backends/StatementTest.X/PostgresOdbc".
std::string BackendTestName(const testing::TestParamInfo<Backend>& info);
// How gtest shows a backend in its messages.
void PrintTo(Backend backend, std::ostream* out);
const std::vector<Backend>& AllBackends();

// A new database with schema/<engine>/<schema>.sql loaded ("campaign" or "station"). SQLite
// backends create <folder>/<schema>.db; PostgreSQL creates a database of a unique name on the
// server DAILYFILL_TEST_PG names (scripts/test starts one) and drops it at the end.
class TestDatabase {
 public:
  TestDatabase(Backend backend, const std::filesystem::path& folder, std::string_view schema);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // What the program takes: "sqlite:/abs/path.db", "odbc:Driver=SQLite3;Database=/abs/path.db"
  // (the Unix path under wine) or "odbc:<DAILYFILL_TEST_PG>;Database=<name>".
  const std::string& connection_string() const { return connection_string_; }
  // A connection of its own, for seeding and checking.
  db::Connection& connection() { return *connection_; }
  Backend backend() const { return backend_; }

  void Execute(const std::string& sql);
  // Every value as its text, NULL as "<null>".
  std::vector<std::vector<std::string>> Rows(const std::string& sql);

 private:
  Backend backend_;
  std::string connection_string_;
  std::string postgres_database_;  // empty unless created on the server
  std::unique_ptr<db::Connection> connection_;
};

}  // namespace test_support
