#pragma once
// The thin database layer: a connection to one database through its native client API (SQLite or
// ODBC), queries read forward row by row, commands, transactions and bulk appends.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/product.h"
#include "db/value.h"

namespace db {

// The type a result's column was declared with: its name as the database gives it ("varchar",
// "int", "INTEGER"; "" where it gives none), and whether it holds characters (text of any width)
// rather than numbers, dates or bytes, which a store may make something else of a text put in.
struct ColumnType {
  std::string name;
  bool characters = false;
};

// Rows of an open query, read forward.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // Moves to the next row (call once before the first row); false when the rows are exhausted.
  virtual bool Next() = 0;
  // Number and names of the result's columns, as the database reports them.
  virtual const std::vector<std::string>& ColumnNames() const = 0;
  // Value of column `index` (from 0) in the current row.
  virtual const Value& Get(std::size_t index) const = 0;
  // The characters column `index` of a text type was declared to hold ("varchar(20)" gives 20);
  // nullopt for other types and where the database does not tell.
  virtual std::optional<std::size_t> DeclaredWidth(std::size_t index) const = 0;
  // The type column `index` was declared with.
  virtual ColumnType DeclaredType(std::size_t index) const = 0;
};

// Appends rows to a fixed list of columns of one table, sending them in batches; Finish() sends
// what is left. Destroyed without Finish(), rows not yet sent are dropped.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  // One row, one value per column, in the writer's column order.
  virtual void Add(const std::vector<Value>& row) = 0;
  virtual void Finish() = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Runs a query; the cursor reads `fetch_rows` rows per round trip where the driver allows it.
  virtual std::unique_ptr<Cursor> Query(const std::string& sql, int fetch_rows) = 0;
  // Runs a command: the rows it inserted, updated or deleted, or nullopt where the driver cannot
  // tell (ODBC's SQLRowCount gives -1). A command that changes no rows, or is not one that
  // changes rows, gives 0 on SQLite.
  virtual std::optional<std::int64_t> Execute(const std::string& sql) = 0;

  // An explicit transaction; outside one, every statement commits on its own.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;

  // Whether the store can roll a transaction back at all, as its driver says. A driver may say so
  // for a store whose tables cannot (MariaDB's Aria and MyISAM).
  virtual bool SupportsTransactions() = 0;
  // `name` as a quoted identifier in this store's quotes, which keep its letter case.
  virtual std::string QuotedName(const std::string& name) = 0;

  // An appender of rows to `table`'s `columns` (in UTF-8). The table goes into the statement as
  // given (QuotedName() keeps its case); the columns are quoted.
  virtual std::unique_ptr<RowWriter> InsertInto(const std::string& table,
                                                const std::vector<std::string>& columns) = 0;

  // The database product: "SQLite", or what the ODBC driver reports ("PostgreSQL", "Oracle", ...).
  virtual std::string DbmsName() = 0;
  // The client that reaches it, with its version: "SQLite 3.40.1 (built in)", "psqlodbcw.so 13.02.0000".
  virtual std::string DriverName() = 0;
  // What the program knows of the product, worked out once from DbmsName() when connecting.
  virtual const Product& product() const = 0;

  // The longest one statement sent from now on may run (0: no limit), where the driver supports
  // one: ODBC's query timeout. SQLite statements are not timed; they wait for a lock up to the
  // connection's busy timeout.
  virtual void SetStatementTimeout(std::chrono::seconds /*timeout*/) {}

  // Cancels the statement running on this connection, if any: it fails in the thread that runs
  // it. The one call made from another thread (the run's stop), while the connection is in use.
  virtual void Cancel() = 0;
};

// How row writers of an ODBC connection send a batch of rows.
enum class OdbcInsertMode {
  kAuto,             // multi-row inserts where the product takes them faster, else as the driver allows
  kParameterArray,   // one single-row insert run over an array of rows (Oracle sends it whole)
  kMultiRowValues,   // one insert listing every row of the batch
  kSingleRow,        // one prepared single-row insert executed once per row
};

// What a connection is opened for, besides its connection string.
struct ConnectOptions {
  // Rows a query reads per round trip.
  int fetch_rows = 20;
  // Whether long results are read: a driver that would otherwise hold a whole result in memory
  // (psqlODBC) is told to fetch `fetch_rows` rows at a time, unless the connection string says.
  bool reads_long_results = false;
  OdbcInsertMode insert_mode = OdbcInsertMode::kAuto;  // ODBC only: SQLite files take rows one by one
  std::chrono::seconds login_timeout{0};  // ODBC only: a login gives up after it (0: the driver's own)
};

// The schemes a connection string starts with, and how a message names the two forms.
inline constexpr std::string_view kSqliteScheme = "sqlite:";
inline constexpr std::string_view kOdbcScheme = "odbc:";
inline constexpr std::string_view kConnectionForms = "sqlite:PATH or odbc:CONNECTION-STRING";

// Opens "sqlite:PATH" (PATH relative to `working_directory`; the file must exist) or
// "odbc:CONNECTION-STRING". Failures are platform::Failure with the driver's message as cause.
std::unique_ptr<Connection> Connect(const std::string& connection_string,
                                    const std::filesystem::path& working_directory,
                                    const ConnectOptions& options = {});

// The ODBC connection string of an "odbc:" one; nullopt for another scheme.
std::optional<std::string_view> OdbcPart(std::string_view connection_string);

// `connection_string` with the value of every password key (PWD, Password) replaced by "***",
// fit for any message. After a password not in braces nothing more is shown, as a ';' in it
// would make the rest look like further keys.
std::string RedactPassword(std::string_view connection_string);

}  // namespace db
