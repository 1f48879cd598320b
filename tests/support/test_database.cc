/*
 * Builds a fresh database per test for each backend and removes it afterward. TestDatabase picks a
 * file or a server by backend, creates an empty database and connects to it. It then loads the
 * schema through LoadSchema, which splits the file with SplitStatements and runs the statements in
 * order. Server databases get unique names and are dropped in the destructor through a separate
 * server connection, after the object's own connection has closed.
 */
#include "support/test_database.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/path_text.h"
#include "support/file_bytes.h"
#ifdef _WIN32
#include "support/wine_file_name.h"
#endif

namespace test_support {
namespace {

// The ODBC connection string of a test server, from the variable scripts/with-servers sets.
std::string TestServer(const char* product, const char* variable) {
  const char* value = std::getenv(variable);
  // An unset variable and an empty one give the same message, which names the script that sets the
  // variable.
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(fmt::format(
        "this test needs the {0} test server, and {1} does not name one: run it under "
        "scripts/with-servers (scripts/with-servers ctest --test-dir build -R NAME), which starts the server "
        "and sets {1}",
        product, variable));
  }
  return value;
}

bool OnMariadb(Backend backend) { return backend == Backend::kMariadbInnodb || backend == Backend::kMariadbAria; }

// Unique among the test processes that share the server at the same time.
std::string UniqueDatabaseName() {
  // Two 32-bit draws make one 64-bit value that stays fixed for the process; the counter separates
  // databases within the process, so the first name ends in _0 and the next in _1.
  static const std::uint64_t process = std::random_device{}() ^ (std::uint64_t{std::random_device{}()} << 32);
  static std::atomic<int> counter{0};
  return fmt::format("dailyfill_test_{:016x}_{}", process, counter++);
}

// The file name the SQLite ODBC driver is given. Under wine, ODBC32 hands the connection string
// unchanged to the build machine's unixODBC driver, which needs the Unix name of the file.
std::string DriverFileName(const std::filesystem::path& file) {
#ifdef _WIN32
  if (auto unix_name = WineUnixFileName(file)) return *unix_name;
#endif
  return platform::PathText(file);
}

void CreateEmptySqliteFile(const std::filesystem::path& file) {
  const std::string name = platform::PathText(file);
  // An existing file is refused, so a test never starts on content left over in it.
  if (std::filesystem::exists(file)) throw std::runtime_error(name + " already exists");
  sqlite3* handle = nullptr;
  const int result = sqlite3_open_v2(name.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The message is read before closing, because sqlite3_close frees the handle; a null handle
  // means SQLite could not allocate one.
  std::string message = handle != nullptr ? sqlite3_errmsg(handle) : "out of memory";
  sqlite3_close(handle);
  if (result != SQLITE_OK) throw std::runtime_error("cannot create " + name + ": " + message);
}

// The statements of an SQL file: split at ';' ending a line, "--" comment lines left out.
std::vector<std::string> SplitStatements(std::string_view text) {
  std::vector<std::string> statements;
  std::string current;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(position, end - position);
    position = end + 1;
    // Files with CRLF line endings split the same way as files with LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    // Blank lines and comment-only lines are dropped whole; a comment that follows code on the
    // same line is kept.
    if (first == std::string_view::npos || line.substr(first).starts_with("--")) continue;
    current.append(line);
    current += '\n';
    const std::size_t last = line.find_last_not_of(" \t");
    // Only a ';' that ends a line splits statements. For example, the lines "create table t (" and
    // "  x int);" collect "create table t (\n  x int);\n", and the erase cuts from the last ';' to
    // leave "create table t (\n  x int)".
    if (line[last] == ';') {
      current.erase(current.find_last_of(';'));
      statements.push_back(std::move(current));
      current.clear();
    }
  }
  // Text after the last ';' still forms a statement, unless it is only whitespace.
  if (current.find_first_not_of(" \t\n") != std::string::npos) statements.push_back(std::move(current));
  return statements;
}

}  // namespace

std::string BackendName(Backend backend) {
  switch (backend) {
    case Backend::kSqlite: return "Sqlite";
    case Backend::kSqliteOdbc: return "SqliteOdbc";
    case Backend::kPostgresOdbc: return "PostgresOdbc";
    case Backend::kMariadbInnodb: return "MariadbInnodb";
    case Backend::kMariadbAria: return "MariadbAria";
  }
  return "Unknown";
}

std::string BackendTestName(const testing::TestParamInfo<Backend>& info) { return BackendName(info.param); }

void PrintTo(Backend backend, std::ostream* out) { *out << BackendName(backend); }

const std::vector<Backend>& AllBackends() {
  // The MariaDB backends are left out because they hold stations only.
  static const std::vector<Backend> backends{Backend::kSqlite, Backend::kSqliteOdbc, Backend::kPostgresOdbc};
  return backends;
}

const std::vector<Backend>& StationBackends() {
  static const std::vector<Backend> backends{Backend::kSqlite, Backend::kSqliteOdbc, Backend::kPostgresOdbc,
                                             Backend::kMariadbInnodb, Backend::kMariadbAria};
  return backends;
}

// For example, a station on MariadbAria pairs with a campaign on Sqlite, while PostgresOdbc pairs
// with itself.
Backend CampaignBackendFor(Backend station) { return OnMariadb(station) ? Backend::kSqlite : station; }

void LoadSchema(db::Connection& connection, std::string_view engine, std::string_view schema) {
  // The path comes from the source tree, not the working folder, so tests find the schema from any
  // directory.
  const auto file = std::filesystem::path(DAILYFILL_SOURCE_DIR) / "schema" / engine / (std::string(schema) + ".sql");
  for (const auto& statement : SplitStatements(FileBytes(file))) connection.Execute(statement);
}

TestDatabase::TestDatabase(Backend backend, const std::filesystem::path& folder, std::string_view schema)
    : backend_(backend) {
  const std::filesystem::path file = std::filesystem::absolute(folder / (std::string(schema) + ".db"));
  std::string engine = "sqlite";
  switch (backend) {
    case Backend::kSqlite:
      CreateEmptySqliteFile(file);
      connection_string_ = "sqlite:" + platform::PathText(file);
      break;
    case Backend::kSqliteOdbc:
      CreateEmptySqliteFile(file);
      connection_string_ = "odbc:Driver=SQLite3;Database=" + DriverFileName(file);
      break;
    case Backend::kPostgresOdbc: {
      engine = "postgresql";
      server_ = "odbc:" + TestServer("PostgreSQL", "DAILYFILL_TEST_PG") + ";Database=postgres";
      const std::string name = UniqueDatabaseName();
      // The new database is created through the server's postgres database, because its own name
      // cannot be connected to until it exists.
      db::Connect(server_, folder)->Execute("create database " + name);
      // This name tells the destructor what to drop; it stays empty for the SQLite backends, which
      // leave only a file in `folder`.
      server_database_ = name;
      connection_string_ = "odbc:" + TestServer("PostgreSQL", "DAILYFILL_TEST_PG") + ";Database=" + name;
      break;
    }
    case Backend::kMariadbInnodb:
    case Backend::kMariadbAria: {
      engine = "mariadb";
      server_ = "odbc:" + TestServer("MariaDB", "DAILYFILL_TEST_MARIADB");
      const std::string name = UniqueDatabaseName();
      db::Connect(server_, folder)->Execute("create database " + name + " character set utf8mb4");
      server_database_ = name;
      connection_string_ = server_ + ";Database=" + name;
      break;
    }
  }
  connection_ = db::Connect(connection_string_, folder);
  LoadSchema(*connection_, engine, schema);
  if (OnMariadb(backend)) {
    if (backend == Backend::kMariadbAria) connection_->Execute("alter table `Inf` engine = Aria");
    // This runs after the schema load, so only the statements that tests send later treat double
    // quotes as name quotes.
    connection_->Execute("set session sql_mode = concat(@@session.sql_mode, ',ANSI_QUOTES')");
  }
}

TestDatabase::~TestDatabase() {
  // The object's own connection closes first so that it no longer holds the database; on
  // PostgreSQL, with (force) also ends any other session still connected to it.
  connection_.reset();
  if (server_database_.empty()) return;
  try {
    const std::string force = backend_ == Backend::kPostgresOdbc ? " with (force)" : "";
    db::Connect(server_, std::filesystem::current_path())
        ->Execute("drop database if exists " + server_database_ + force);
  } catch (const std::exception&) {
    // The server goes away with the test run; a database left behind harms nothing.
  }
}

void TestDatabase::Execute(const std::string& sql) { connection_->Execute(sql); }

std::vector<std::vector<std::string>> TestDatabase::Rows(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  auto cursor = connection_->Query(sql, 100);
  while (cursor->Next()) {
    std::vector<std::string>& row = rows.emplace_back();
    // Each row holds one string per column the cursor names, in column order.
    for (std::size_t i = 0; i < cursor->ColumnNames().size(); ++i) {
      const db::Value& value = cursor->Get(i);
      row.push_back(value.IsNull() ? "<null>" : value.AsText());
    }
  }
  return rows;
}

}  // namespace test_support
