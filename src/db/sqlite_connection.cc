#include "db/sqlite_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/path_text.h"

namespace db {
namespace {

// The station may be reading the file while the run writes it: wait for its lock, not fail.
constexpr int kBusyTimeoutMilliseconds = 30000;

[[noreturn]] void Fail(sqlite3* handle) { throw platform::Failure(sqlite3_errmsg(handle)); }

class Statement {
 public:
  Statement(sqlite3* handle, const std::string& sql) : handle_(handle) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &statement_, &tail) !=
        SQLITE_OK) {
      Fail(handle);
    }
    if (statement_ == nullptr) throw platform::Failure("the statement is empty");
    for (; tail != nullptr && *tail != '\0'; ++tail) {
      if (*tail != ' ' && *tail != '\n' && *tail != '\r' && *tail != '\t' && *tail != ';') {
        throw platform::Failure("only one statement may be sent at a time");
      }
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Steps once: true while a row is there.
  bool Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    Fail(handle_);
  }
  void Reset() { sqlite3_reset(statement_); }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3* handle_;
  sqlite3_stmt* statement_ = nullptr;
};

// The width of a text type as a table declares it: "varchar(20)", "NVARCHAR (20)", "character(1)".
// SQLite keeps the declaration without enforcing it; other stores behind the same tables do.
// Types without "CHAR" in their name (numeric(10,2), text) have none.
std::optional<std::size_t> TextWidthOf(std::string_view declared) {
  std::string upper(declared);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::size_t open = upper.find('(');
  if (open == std::string::npos || upper.find("CHAR") > open) return std::nullopt;
  const std::size_t first = upper.find_first_not_of(' ', open + 1);
  if (first == std::string::npos) return std::nullopt;
  std::size_t width = 0;
  const char* const last = upper.data() + upper.size();
  const auto [end, error] = std::from_chars(upper.data() + first, last, width);
  const char* const close = std::find_if(end, last, [](char c) { return c != ' '; });
  if (error != std::errc() || width == 0 || close == last || *close != ')') return std::nullopt;
  return width;
}

// Whether a column of the declared type `declared` keeps text as text: SQLite's TEXT affinity
// (a type naming CHAR, CLOB or TEXT). Another affinity makes a number of "0079" or "7916.0".
bool HoldsCharacters(std::string_view declared) {
  std::string upper(declared);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A type naming INT has INTEGER affinity whatever else it names ("CHARINT").
  if (upper.find("INT") != std::string::npos) return false;
  return upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
         upper.find("TEXT") != std::string::npos;
}

class SqliteCursor final : public Cursor {
 public:
  SqliteCursor(sqlite3* handle, const std::string& sql) : statement_(handle, sql) {
    const int count = sqlite3_column_count(statement_.get());
    for (int i = 0; i < count; ++i) names_.emplace_back(sqlite3_column_name(statement_.get(), i));
    row_.resize(names_.size());
  }

  bool Next() override {
    if (!statement_.Step()) return false;
    sqlite3_stmt* s = statement_.get();
    for (std::size_t i = 0; i < row_.size(); ++i) {
      const int column = static_cast<int>(i);
      switch (sqlite3_column_type(s, column)) {
        case SQLITE_NULL: row_[i] = Value(); break;
        case SQLITE_INTEGER: row_[i] = Value(static_cast<std::int64_t>(sqlite3_column_int64(s, column))); break;
        case SQLITE_FLOAT: row_[i] = Value(sqlite3_column_double(s, column)); break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
          row_[i] = Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, column))));
        }
      }
    }
    return true;
  }
  const std::vector<std::string>& ColumnNames() const override { return names_; }
  const Value& Get(std::size_t index) const override { return row_.at(index); }
  std::optional<std::size_t> DeclaredWidth(std::size_t index) const override {
    if (index >= names_.size()) return std::nullopt;
    const char* declared = sqlite3_column_decltype(statement_.get(), static_cast<int>(index));
    return declared != nullptr ? TextWidthOf(declared) : std::nullopt;
  }
  ColumnType DeclaredType(std::size_t index) const override {
    const char* declared =
        index < names_.size() ? sqlite3_column_decltype(statement_.get(), static_cast<int>(index)) : nullptr;
    if (declared == nullptr) return {};
    return {declared, HoldsCharacters(declared)};
  }

 private:
  Statement statement_;
  std::vector<std::string> names_;
  std::vector<Value> row_;
};

std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// One prepared insert executed per row: inside a transaction SQLite takes rows this way at
// the speed of its own bulk load. Each row binds every parameter, so none is left over from the
// row before, and its texts are bound where they lie: the row outlives the step that reads them.
class SqliteRowWriter final : public RowWriter {
 public:
  SqliteRowWriter(sqlite3* handle, const std::string& table, const std::vector<std::string>& columns)
      : statement_(handle, InsertText(table, columns)), width_(columns.size()) {}

  void Add(const std::vector<Value>& row) override {
    if (row.size() != width_) {
      throw std::logic_error(fmt::format("a row of {} values for {} columns", row.size(), width_));
    }
    sqlite3_stmt* s = statement_.get();
    for (std::size_t i = 0; i < width_; ++i) Bind(s, static_cast<int>(i) + 1, row[i]);
    statement_.Step();
    statement_.Reset();
  }
  void Finish() override {}

 private:
  static std::string InsertText(const std::string& table, const std::vector<std::string>& columns) {
    std::string names;
    std::string marks;
    for (const auto& column : columns) {
      if (!names.empty()) {
        names += ", ";
        marks += ", ";
      }
      names += QuoteIdentifier(column);
      marks += '?';
    }
    return fmt::format("insert into {} ({}) values ({})", table, names, marks);
  }

  static void Bind(sqlite3_stmt* s, int position, const Value& value) {
    if (value.IsNull()) {
      sqlite3_bind_null(s, position);
    } else if (value.IsInteger()) {
      sqlite3_bind_int64(s, position, value.AsInteger());
    } else if (const std::string* held = value.HeldText()) {
      sqlite3_bind_text64(s, position, held->data(), held->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else {
      std::string text = value.AsText();
      sqlite3_bind_text64(s, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }

  Statement statement_;
  std::size_t width_;
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
      throw platform::Failure(fmt::format("the database file {} does not exist", platform::PathText(file)));
    }
    // Without SQLITE_OPEN_CREATE: the program never creates a database. One thread at a time
    // uses a connection, so SQLite need not lock one for every call, which it would do for each
    // column read and each value bound; sqlite3_interrupt, from another thread, takes no lock.
    if (sqlite3_open_v2(platform::PathText(file).c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      std::string message = handle_ != nullptr ? sqlite3_errmsg(handle_) : "out of memory";
      sqlite3_close(handle_);
      throw platform::Failure(fmt::format("cannot open {}: {}", platform::PathText(file), message));
    }
    sqlite3_extended_result_codes(handle_, 1);
    sqlite3_busy_timeout(handle_, kBusyTimeoutMilliseconds);
    // A small page cache per connection keeps the run's memory flat however long the list grows.
    Execute("pragma cache_size = -512");
  }
  ~SqliteConnection() override { sqlite3_close_v2(handle_); }

  // sqlite3_interrupt may be called from any thread while the connection is open.
  void Cancel() override { sqlite3_interrupt(handle_); }

  std::unique_ptr<Cursor> Query(const std::string& sql, int /*fetch_rows*/) override {
    return std::make_unique<SqliteCursor>(handle_, sql);
  }
  std::optional<std::int64_t> Execute(const std::string& sql) override {
    // sqlite3_changes64 keeps the count of the last insert, update or delete, so a command of
    // another kind (which moves no total) is told apart by the total.
    const sqlite3_int64 total_before = sqlite3_total_changes64(handle_);
    Statement statement(handle_, sql);
    while (statement.Step()) {
    }
    if (sqlite3_total_changes64(handle_) == total_before) return 0;
    return sqlite3_changes64(handle_);
  }
  void Begin() override { Execute("begin immediate"); }
  void Commit() override { Execute("commit"); }
  void Rollback() override {
    if (!sqlite3_get_autocommit(handle_)) Execute("rollback");
  }
  std::unique_ptr<RowWriter> InsertInto(const std::string& table,
                                        const std::vector<std::string>& columns) override {
    return std::make_unique<SqliteRowWriter>(handle_, table, columns);
  }
  std::string DbmsName() override { return "SQLite"; }
  const Product& product() const override { return ProductNamed("SQLite"); }
  std::string DriverName() override { return std::string("SQLite ") + sqlite3_libversion() + " (built in)"; }
  bool SupportsTransactions() override { return true; }
  std::string QuotedName(const std::string& name) override { return QuoteIdentifier(name); }

 private:
  sqlite3* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<Connection> ConnectSqlite(const std::filesystem::path& file) {
  return std::make_unique<SqliteConnection>(file);
}

}  // namespace db
