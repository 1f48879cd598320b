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

// The MariaDB backends hold a station only: Inf in InnoDB (transactional) or Aria (not).
enum class Backend { kSqlite, kSqliteOdbc, kPostgresOdbc, kMariadbInnodb, kMariadbAria };

// "Sqlite", "SqliteOdbc", "PostgresOdbc", "MariadbInnodb", "MariadbAria": fit for test names.
std::string BackendName(Backend backend);
// The name generator of suites parameterized by backend: "Backends/StatementTest.X/PostgresOdbc".
std::string BackendTestName(const testing::TestParamInfo<Backend>& info);
// How gtest shows a backend in its messages.
void PrintTo(Backend backend, std::ostream* out);
// The backends that hold a campaign database (and a station).
const std::vector<Backend>& AllBackends();
// Every backend that holds a station.
const std::vector<Backend>& StationBackends();
// The campaign's backend beside a station on `station`: itself where it holds a campaign, SQLite
// otherwise.
Backend CampaignBackendFor(Backend station);

// Loads schema/<engine>/<schema>.sql ("sqlite", "postgresql" or "mariadb"; "campaign" or
// "station") through `connection`.
void LoadSchema(db::Connection& connection, std::string_view engine, std::string_view schema);

// A new database with schema/<engine>/<schema>.sql loaded ("campaign" or "station"). SQLite
// backends create <folder>/<schema>.db; PostgreSQL and MariaDB create a database of a unique name on
// the server DAILYFILL_TEST_PG or DAILYFILL_TEST_MARIADB names (scripts/with-servers starts them)
// and drop it at the end. On MariaDB the object's own connection takes "double quotes" around
// names (ANSI_QUOTES), so that tests share their SQL; the program's connections do not.
class TestDatabase {
 public:
  TestDatabase(Backend backend, const std::filesystem::path& folder, std::string_view schema);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // What the program takes: "sqlite:/abs/path.db", "odbc:Driver=SQLite3;Database=/abs/path.db"
  // (the Unix path under wine) or "odbc:<DAILYFILL_TEST_PG or _MARIADB>;Database=<name>".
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
  std::string server_;           // the server's connection string, without a database
  std::string server_database_;  // empty unless created on a server
  std::unique_ptr<db::Connection> connection_;
};

}  // namespace test_support
