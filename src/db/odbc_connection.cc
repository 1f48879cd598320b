#include "db/odbc_connection.h"

#include <locale.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "db/odbc_text.h"

namespace db {
namespace {

using odbc::AppendWide;
using odbc::FromWide;
using odbc::ToWide;
using odbc::WideLength;
using odbc::WideText;

// Columns reported wider than this, or of unknown width, are read piecewise, row by row.
constexpr SQLULEN kLongColumnChars = 4000;
// Numbers need room for every digit whatever size the driver reports: the SQLite driver says 10
// for an INTEGER that holds an 11-digit phone.
constexpr std::size_t kMinimumNumberChars = 64;
// Declared text widths are not always enforced (SQLite), so short columns get some slack.
constexpr std::size_t kMinimumTextChars = 255;
// Rows per parameter array, and the ceiling on markers in one multi-row insert: psqlODBC loses
// its footing past about 7000 and SQLite before 3.32 takes 999.
constexpr std::size_t kBatchRows = 500;
constexpr std::size_t kMaxParameters = 999;

// ---- Connection strings --------------------------------------------------------------------

std::string Lowered(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return result;
}

// Values of the password keys, so that no message repeats one even if a driver echoes it.
std::vector<std::string> PasswordsIn(std::string_view connection_string) {
  std::vector<std::string> passwords;
  std::size_t position = 0;
  while (position < connection_string.size()) {
    const std::size_t equals = connection_string.find('=', position);
    if (equals == std::string_view::npos) break;
    const std::size_t separator = connection_string.find(';', position);
    if (separator != std::string_view::npos && separator < equals) {
      position = separator + 1;
      continue;
    }
    const std::string key = Lowered(connection_string.substr(position, equals - position));
    std::string value;
    std::size_t end = equals + 1;
    if (end < connection_string.size() && connection_string[end] == '{') {
      // Braced values may hold ';', and '}}' stands for '}'.
      for (++end; end < connection_string.size(); ++end) {
        if (connection_string[end] == '}') {
          if (end + 1 < connection_string.size() && connection_string[end + 1] == '}') {
            value += '}';
            ++end;
            continue;
          }
          ++end;
          break;
        }
        value += connection_string[end];
      }
      end = std::min(connection_string.find(';', end), connection_string.size());
    } else {
      end = std::min(connection_string.find(';', end), connection_string.size());
      value = std::string(connection_string.substr(equals + 1, end - equals - 1));
    }
    if ((key == "pwd" || key == "password") && !value.empty()) passwords.push_back(value);
    position = end + 1;
  }
  return passwords;
}

// ---- Session and diagnostics ---------------------------------------------------------------

// The handles of one connection, shared with its cursors and writers so that none of them
// outlives the handles it was allocated from.
struct Session {
  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
  bool connected = false;
  std::vector<std::string> passwords;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (connected && !SQL_SUCCEEDED(SQLDisconnect(connection))) {
      // A transaction still open refuses the disconnect: drop it and try once more.
      SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
      SQLDisconnect(connection);
    }
    if (connection != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, connection);
    if (environment != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, environment);
  }

  std::string Scrub(std::string message) const {
    for (const auto& password : passwords) {
      if (password.size() < 3) continue;  // would mangle ordinary words
      for (std::size_t at = message.find(password); at != std::string::npos;
           at = message.find(password, at + 3)) {
        message.replace(at, password.size(), "***");
      }
    }
    return message;
  }
};

// "SQLSTATE: message" of every diagnostic record on the handle, joined by "; ".
std::string Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::string text;
  for (SQLSMALLINT record = 1; record <= 16; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    WideText message(1024, 0);
    SQLSMALLINT length = 0;
    SQLRETURN result = SQLGetDiagRecW(handle_type, handle, record, state, &native, message.data(),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
    if (result == SQL_SUCCESS_WITH_INFO && static_cast<std::size_t>(length) >= message.size()) {
      message.assign(static_cast<std::size_t>(length) + 1, 0);
      result = SQLGetDiagRecW(handle_type, handle, record, state, &native, message.data(),
                              static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(result)) break;
    if (!text.empty()) text += "; ";
    text += FromWide(state, WideLength(state, 5));
    text += ": ";
    text += FromWide(message.data(), WideLength(message.data(), message.size() - 1));
  }
  return text.empty() ? "the driver gave no diagnostic" : text;
}

// Throws `what` with the handle's diagnostics unless `result` is a success.
void Check(SQLRETURN result, const Session& session, SQLSMALLINT handle_type, SQLHANDLE handle,
           std::string_view what) {
  if (SQL_SUCCEEDED(result)) return;
  std::string cause = result == SQL_INVALID_HANDLE ? "invalid handle" : Diagnostics(handle_type, handle);
  throw std::runtime_error(session.Scrub(fmt::format("{}: {}", what, cause)));
}

// An SQL text as messages quote it: the first line, shortened.
std::string Excerpt(std::string_view sql) {
  constexpr std::size_t kMaximum = 200;
  while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front()))) sql.remove_prefix(1);
  std::string text(sql.substr(0, std::min(sql.find('\n'), kMaximum)));
  if (text.size() < sql.size()) text += "...";
  return text;
}

class StatementHandle {
 public:
  explicit StatementHandle(std::shared_ptr<Session> session) : session_(std::move(session)) {
    db::Check(SQLAllocHandle(SQL_HANDLE_STMT, session_->connection, &handle_), *session_, SQL_HANDLE_DBC,
              session_->connection, "cannot allocate an ODBC statement");
  }
  ~StatementHandle() {
    if (handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
  }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;

  SQLHSTMT get() const { return handle_; }
  const Session& session() const { return *session_; }
  void Check(SQLRETURN result, std::string_view what) const {
    db::Check(result, *session_, SQL_HANDLE_STMT, handle_, what);
  }
  void SetAttribute(SQLINTEGER attribute, SQLPOINTER value, std::string_view what) const {
    Check(SQLSetStmtAttr(handle_, attribute, value, 0), what);
  }

 private:
  std::shared_ptr<Session> session_;
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

SQLPOINTER AsPointer(std::uintptr_t value) { return reinterpret_cast<SQLPOINTER>(value); }

// unixODBC converts wide calls for a driver without a wide API (the SQLite one) through the
// character set of the locale in force when the connection handle is allocated. The program's
// text is UTF-8 whatever the environment says, so that allocation runs under a UTF-8 locale.
class Utf8LocaleScope {
 public:
  Utf8LocaleScope() {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      utf8_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
      if (utf8_ != static_cast<locale_t>(nullptr)) break;
    }
    if (utf8_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(utf8_);
  }
  ~Utf8LocaleScope() {
    if (utf8_ == static_cast<locale_t>(nullptr)) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// ---- Reading --------------------------------------------------------------------------------

struct Column {
  std::string name;
  bool whole_number = false;  // integer types, and exact numbers without decimals
  std::size_t chars = 0;  // room for a value in characters; 0 for columns read piecewise
  WideText buffer;        // bound rows, `chars` + 1 units each
  std::vector<SQLLEN> indicators;
};

bool IsNumberType(SQLSMALLINT type) {
  switch (type) {
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_REAL:
      return true;
    default:
      return false;
  }
}

bool IsWholeNumberType(SQLSMALLINT type, SQLSMALLINT decimal_digits) {
  switch (type) {
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_SMALLINT:
    case SQL_TINYINT:
      return true;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return decimal_digits == 0;  // an Oracle NUMBER(15), a PostgreSQL numeric(15)
    default:
      return false;
  }
}

// Room in characters for a value of the column as text; 0 when it must be read piecewise.
std::size_t CharsFor(SQLSMALLINT type, SQLULEN size) {
  switch (type) {
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_REAL:
      return kMinimumNumberChars;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_LONGVARBINARY:
      return 0;
    default:
      break;
  }
  if (size == 0 || size > kLongColumnChars) return 0;
  if (IsNumberType(type)) return std::max<std::size_t>(size + 3, kMinimumNumberChars);  // sign, point, 0
  switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      return std::max<std::size_t>(size, kMinimumTextChars);
    case SQL_BINARY:
    case SQL_VARBINARY:
      return std::max<std::size_t>(2 * size, kMinimumNumberChars);  // hex digits
    default:
      return std::max<std::size_t>(size, kMinimumNumberChars);  // dates, times, intervals, GUIDs
  }
}

// Numbers arrive as the driver's decimal text, exact: whole numbers that fit become integers,
// anything else (too big, a fraction, a double) stays that text rather than turn into a double.
Value MakeValue(bool whole_number, const SQLWCHAR* text, std::size_t length) {
  std::string utf8 = FromWide(text, length);
  if (whole_number && !utf8.empty()) {
    std::int64_t number = 0;
    const char* first = utf8.data();
    const char* last = first + utf8.size();
    if (*first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, number);
    if (error == std::errc() && end == last) return Value(number);
  }
  return Value(std::move(utf8));
}

class OdbcCursor final : public Cursor {
 public:
  OdbcCursor(std::shared_ptr<Session> session, const std::string& sql, int fetch_rows)
      : statement_(std::move(session)) {
    const WideText text = ToWide(sql);
    const SQLRETURN result = SQLExecDirectW(statement_.get(), const_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    if (result == SQL_NO_DATA) {
      finished_ = true;
      return;
    }
    statement_.Check(result, fmt::format("query failed ({})", Excerpt(sql)));
    Describe();
    if (columns_.empty()) {
      finished_ = true;
      return;
    }
    const bool piecewise =
        std::any_of(columns_.begin(), columns_.end(), [](const Column& column) { return column.chars == 0; });
    if (!piecewise) Bind(static_cast<SQLULEN>(std::max(fetch_rows, 1)));
    bound_ = !piecewise;
    row_.resize(columns_.size());
  }

  bool Next() override {
    if (finished_) return false;
    if (!bound_) return NextPiecewise();
    ++position_;
    while (position_ >= fetched_) {
      if (last_rowset_) {
        finished_ = true;
        return false;
      }
      FetchRowset();
      position_ = 0;
    }
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      Column& column = columns_[i];
      const SQLLEN indicator = column.indicators[position_];
      if (indicator == SQL_NULL_DATA) {
        row_[i] = Value();
        continue;
      }
      const std::size_t capacity_bytes = column.chars * sizeof(SQLWCHAR);
      if (indicator == SQL_NO_TOTAL || indicator < 0 || static_cast<std::size_t>(indicator) > capacity_bytes) {
        throw std::runtime_error(fmt::format(
            "column {} holds a value longer than the {} characters its type allows", column.name, column.chars));
      }
      const SQLWCHAR* text = column.buffer.data() + position_ * (column.chars + 1);
      row_[i] = MakeValue(column.whole_number, text, static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR));
    }
    return true;
  }

  const std::vector<std::string>& ColumnNames() const override { return names_; }

  const Value& Get(std::size_t index) const override {
    if (index >= row_.size()) {
      throw std::out_of_range(fmt::format("no column {} in a row of {}", index, row_.size()));
    }
    return row_[index];
  }

 private:
  void Describe() {
    SQLSMALLINT count = 0;
    statement_.Check(SQLNumResultCols(statement_.get(), &count), "cannot count the result's columns");
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
      WideText name(256, 0);
      SQLSMALLINT name_length = 0;
      SQLSMALLINT type = 0;
      SQLULEN size = 0;
      SQLSMALLINT decimal_digits = 0;
      SQLSMALLINT nullable = 0;
      auto describe = [&] {
        return SQLDescribeColW(statement_.get(), number, name.data(), static_cast<SQLSMALLINT>(name.size()),
                               &name_length, &type, &size, &decimal_digits, &nullable);
      };
      SQLRETURN result = describe();
      if (result == SQL_SUCCESS_WITH_INFO && static_cast<std::size_t>(name_length) >= name.size()) {
        name.assign(static_cast<std::size_t>(name_length) + 1, 0);
        result = describe();
      }
      statement_.Check(result, fmt::format("cannot describe column {} of the result", number));
      Column column;
      column.name = FromWide(name.data(), WideLength(name.data(), name.size() - 1));
      column.whole_number = IsWholeNumberType(type, decimal_digits);
      column.chars = CharsFor(type, size);
      names_.push_back(column.name);
      columns_.push_back(std::move(column));
    }
  }

  void Bind(SQLULEN rows) {
    statement_.SetAttribute(SQL_ATTR_ROW_BIND_TYPE, AsPointer(SQL_BIND_BY_COLUMN), "cannot bind by column");
    // A driver may settle for fewer rows per fetch (01S02): use what it took.
    SQLSetStmtAttr(statement_.get(), SQL_ATTR_ROW_ARRAY_SIZE, AsPointer(rows), 0);
    SQLULEN accepted = 1;
    if (!SQL_SUCCEEDED(SQLGetStmtAttr(statement_.get(), SQL_ATTR_ROW_ARRAY_SIZE, &accepted, 0, nullptr)) ||
        accepted == 0) {
      accepted = 1;
    }
    statement_.SetAttribute(SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, "cannot set the fetched rows counter");
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      Column& column = columns_[i];
      const std::size_t stride = column.chars + 1;
      column.buffer.assign(stride * accepted, 0);
      column.indicators.assign(accepted, 0);
      statement_.Check(SQLBindCol(statement_.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_C_WCHAR,
                                  column.buffer.data(), static_cast<SQLLEN>(stride * sizeof(SQLWCHAR)),
                                  column.indicators.data()),
                       fmt::format("cannot bind column {}", column.name));
    }
  }

  void FetchRowset() {
    fetched_ = 0;
    const SQLRETURN result = SQLFetch(statement_.get());
    if (result == SQL_NO_DATA) {
      fetched_ = 0;
      last_rowset_ = true;
      return;
    }
    // A value cut short also warns (01004); it is caught per value with its column's name.
    statement_.Check(result, "cannot fetch rows");
  }

  bool NextPiecewise() {
    const SQLRETURN result = SQLFetch(statement_.get());
    if (result == SQL_NO_DATA) {
      finished_ = true;
      return false;
    }
    statement_.Check(result, "cannot fetch a row");
    for (std::size_t i = 0; i < columns_.size(); ++i) row_[i] = ReadPiecewise(i);
    return true;
  }

  Value ReadPiecewise(std::size_t index) {
    const Column& column = columns_[index];
    WideText text;
    SQLWCHAR chunk[2048];
    constexpr std::size_t kChunkUnits = sizeof(chunk) / sizeof(SQLWCHAR) - 1;  // less the terminator
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN result = SQLGetData(statement_.get(), static_cast<SQLUSMALLINT>(index + 1), SQL_C_WCHAR,
                                          chunk, sizeof(chunk), &indicator);
      if (result == SQL_NO_DATA) break;  // the previous piece was the last
      statement_.Check(result, fmt::format("cannot read column {}", column.name));
      if (indicator == SQL_NULL_DATA) return Value();
      const bool more = indicator == SQL_NO_TOTAL ||
                        static_cast<std::size_t>(indicator) > kChunkUnits * sizeof(SQLWCHAR);
      const std::size_t units = more ? kChunkUnits : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
      text.insert(text.end(), chunk, chunk + units);
      if (!more) break;
    }
    return MakeValue(column.whole_number, text.data(), text.size());
  }

  StatementHandle statement_;
  std::vector<Column> columns_;
  std::vector<std::string> names_;
  std::vector<Value> row_;
  bool bound_ = false;
  bool finished_ = false;
  bool last_rowset_ = false;
  SQLULEN fetched_ = 0;
  std::size_t position_ = 0;
};

// ---- Writing --------------------------------------------------------------------------------

// Collects rows, converted to UTF-16 as they come, and sends each full batch as `mode` says.
class OdbcRowWriter final : public RowWriter {
 public:
  OdbcRowWriter(std::shared_ptr<Session> session, const std::string& table, const std::vector<std::string>& columns,
                const std::string& quote, OdbcInsertMode mode)
      : statement_(std::move(session)), mode_(mode), pending_(columns.size()) {
    if (columns.empty()) throw std::invalid_argument("an insert needs at least one column");
    head_ = fmt::format("insert into {} (", table);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) head_ += ", ";
      head_ += Quoted(columns[i], quote);
    }
    head_ += ") values ";
    row_marks_ = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) row_marks_ += i > 0 ? ", ?" : "?";
    row_marks_ += ")";
    table_ = table;

    if (mode_ == OdbcInsertMode::kMultiRowValues) {
      batch_rows_ = std::max<std::size_t>(1, std::min(kBatchRows, kMaxParameters / columns.size()));
    } else {
      batch_rows_ = kBatchRows;
      // A driver without parameter arrays keeps (or lowers) the size: then rows go one by one.
      SQLSetStmtAttr(statement_.get(), SQL_ATTR_PARAMSET_SIZE, AsPointer(batch_rows_), 0);
      SQLULEN accepted = 1;
      if (!SQL_SUCCEEDED(SQLGetStmtAttr(statement_.get(), SQL_ATTR_PARAMSET_SIZE, &accepted, 0, nullptr)) ||
          accepted == 0) {
        accepted = 1;
      }
      batch_rows_ = std::min<std::size_t>(batch_rows_, accepted);
      // Where the driver keeps them, these catch rows an array left out; otherwise they stay unset.
      statuses_.assign(batch_rows_, SQL_PARAM_UNUSED);
      SQLSetStmtAttr(statement_.get(), SQL_ATTR_PARAM_STATUS_PTR, statuses_.data(), 0);
      SQLSetStmtAttr(statement_.get(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_, 0);
    }
  }

  void Add(const std::vector<Value>& row) override {
    if (row.size() != pending_.size()) {
      throw std::logic_error(fmt::format("a row of {} values for {} columns", row.size(), pending_.size()));
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
      Pending& column = pending_[i];
      const Value& value = row[i];
      const std::size_t start = column.units.size();
      if (!value.IsNull()) AppendWide(value.AsText(), column.units);
      const std::size_t length = column.units.size() - start;
      column.ends.push_back(column.units.size());
      column.nulls.push_back(value.IsNull());
      column.longest = std::max(column.longest, length);
    }
    if (++rows_ == batch_rows_) Send();
  }

  void Finish() override {
    if (rows_ > 0) Send();
  }

 private:
  // Values of one column waiting to be sent, back to back.
  struct Pending {
    WideText units;
    std::vector<std::size_t> ends;
    std::vector<bool> nulls;
    std::size_t longest = 0;
  };
  // Parameter buffers of one column: `rows` values of `stride` units each.
  struct Buffer {
    WideText units;
    std::vector<SQLLEN> indicators;
    std::size_t stride = 0;
    std::size_t longest = 0;
  };

  static std::string Quoted(const std::string& name, const std::string& quote) {
    if (quote.empty()) return name;
    std::string result = quote;
    for (std::size_t at = 0; at < name.size();) {
      if (name.compare(at, quote.size(), quote) == 0) {
        result += quote + quote;
        at += quote.size();
      } else {
        result += name[at++];
      }
    }
    return result + quote;
  }

  void Send() {
    const std::size_t rows = rows_;
    Fill(rows);
    // The batch is in the parameter buffers now: if sending fails, it is not sent again.
    for (Pending& column : pending_) {
      column.units.clear();
      column.ends.clear();
      column.nulls.clear();
      column.longest = 0;
    }
    rows_ = 0;
    if (mode_ == OdbcInsertMode::kMultiRowValues) {
      SendMultiRow(rows);
    } else {
      SendArray(rows);
    }
  }

  // Moves the pending values into fixed-width parameter buffers.
  void Fill(std::size_t rows) {
    buffers_.resize(pending_.size());
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      const Pending& column = pending_[i];
      Buffer& buffer = buffers_[i];
      buffer.longest = column.longest;
      buffer.stride = column.longest + 1;
      buffer.units.assign(buffer.stride * rows, 0);
      buffer.indicators.assign(rows, 0);
      std::size_t start = 0;
      for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t end = column.ends[row];
        if (column.nulls[row]) {
          buffer.indicators[row] = SQL_NULL_DATA;
        } else {
          std::copy(column.units.begin() + static_cast<std::ptrdiff_t>(start),
                    column.units.begin() + static_cast<std::ptrdiff_t>(end),
                    buffer.units.begin() + static_cast<std::ptrdiff_t>(row * buffer.stride));
          buffer.indicators[row] = static_cast<SQLLEN>((end - start) * sizeof(SQLWCHAR));
        }
        start = end;
      }
    }
  }

  void BindParameter(SQLUSMALLINT number, Buffer& buffer, std::size_t row) {
    const SQLULEN size = std::max<std::size_t>(buffer.longest, 1);
    const SQLSMALLINT type = size > kLongColumnChars ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
    statement_.Check(
        SQLBindParameter(statement_.get(), number, SQL_PARAM_INPUT, SQL_C_WCHAR, type, size, 0,
                         buffer.units.data() + row * buffer.stride,
                         static_cast<SQLLEN>(buffer.stride * sizeof(SQLWCHAR)), buffer.indicators.data() + row),
        "cannot bind a value to insert");
  }

  void Prepare(std::size_t rows) {
    if (prepared_rows_ == rows) return;
    std::string sql = head_;
    sql.reserve(head_.size() + rows * (row_marks_.size() + 2));
    for (std::size_t row = 0; row < rows; ++row) {
      if (row > 0) sql += ", ";
      sql += row_marks_;
    }
    const WideText text = ToWide(sql);
    prepared_rows_ = 0;
    SQLFreeStmt(statement_.get(), SQL_RESET_PARAMS);  // a shorter last batch binds fewer markers
    statement_.Check(SQLPrepareW(statement_.get(), const_cast<SQLWCHAR*>(text.data()), SQL_NTS),
                     fmt::format("cannot prepare the insert into {}", table_));
    prepared_rows_ = rows;
  }

  void SendMultiRow(std::size_t rows) {
    Prepare(rows);
    SQLUSMALLINT number = 1;
    for (std::size_t row = 0; row < rows; ++row) {
      for (Buffer& buffer : buffers_) BindParameter(number++, buffer, row);
    }
    Execute(rows);
  }

  void SendArray(std::size_t rows) {
    Prepare(1);
    SQLUSMALLINT number = 1;
    for (Buffer& buffer : buffers_) BindParameter(number++, buffer, 0);
    if (batch_rows_ > 1) {
      statement_.SetAttribute(SQL_ATTR_PARAMSET_SIZE, AsPointer(rows), "cannot set the parameter array size");
    }
    std::fill(statuses_.begin(), statuses_.end(), SQL_PARAM_UNUSED);
    processed_ = std::numeric_limits<SQLULEN>::max();
    Execute(rows);
    // Some drivers report a failed row only in its status.
    const bool row_failed = std::any_of(statuses_.begin(), statuses_.begin() + static_cast<std::ptrdiff_t>(rows),
                                        [](SQLUSMALLINT status) { return status == SQL_PARAM_ERROR; });
    if (row_failed || (processed_ != std::numeric_limits<SQLULEN>::max() && processed_ < rows)) {
      throw std::runtime_error(statement_.session().Scrub(fmt::format(
          "insert into {} failed for some rows: {}", table_, Diagnostics(SQL_HANDLE_STMT, statement_.get()))));
    }
  }

  void Execute(std::size_t rows) {
    const SQLRETURN result = SQLExecute(statement_.get());
    if (result == SQL_NO_DATA) return;
    statement_.Check(result, fmt::format("cannot insert {} rows into {}", rows, table_));
  }

  StatementHandle statement_;
  OdbcInsertMode mode_;
  std::string table_;
  std::string head_;
  std::string row_marks_;
  std::size_t batch_rows_ = 1;
  std::size_t prepared_rows_ = 0;
  std::vector<Pending> pending_;
  std::size_t rows_ = 0;
  std::vector<Buffer> buffers_;
  std::vector<SQLUSMALLINT> statuses_;
  SQLULEN processed_ = 0;
};

// ---- Connection -----------------------------------------------------------------------------

class OdbcConnection final : public Connection {
 public:
  OdbcConnection(std::shared_ptr<Session> session, OdbcInsertMode insert_mode)
      : session_(std::move(session)), insert_mode_(insert_mode) {
    dbms_name_ = Info(SQL_DBMS_NAME, "cannot read the database product name");
    quote_ = Info(SQL_IDENTIFIER_QUOTE_CHAR, "cannot read the identifier quote");
    if (quote_ == " ") quote_.clear();  // the driver does not quote identifiers
  }

  ~OdbcConnection() override {
    // The session may already be dead: nothing here may throw.
    if (in_transaction_) {
      SQLEndTran(SQL_HANDLE_DBC, session_->connection, SQL_ROLLBACK);
      SetAutocommit(true);
    }
  }

  std::unique_ptr<Cursor> Query(const std::string& sql, int fetch_rows) override {
    return std::make_unique<OdbcCursor>(session_, sql, fetch_rows);
  }

  void Execute(const std::string& sql) override {
    StatementHandle statement(session_);
    const WideText text = ToWide(sql);
    const SQLRETURN result = SQLExecDirectW(statement.get(), const_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    if (result == SQL_NO_DATA) return;  // a search that touched no rows
    statement.Check(result, fmt::format("statement failed ({})", Excerpt(sql)));
  }

  void Begin() override {
    if (in_transaction_) throw std::logic_error("a transaction is already open");
    Check(SetAutocommit(false), *session_, SQL_HANDLE_DBC, session_->connection, "cannot begin a transaction");
    in_transaction_ = true;
  }

  void Commit() override {
    if (!in_transaction_) throw std::logic_error("no transaction to commit");
    End(SQL_COMMIT);
  }

  void Rollback() override {
    if (in_transaction_) End(SQL_ROLLBACK);
  }

  std::unique_ptr<RowWriter> InsertInto(const std::string& table, const std::vector<std::string>& columns) override {
    OdbcInsertMode mode = insert_mode_;
    if (mode == OdbcInsertMode::kAuto) {
      // psqlODBC runs a parameter array one row at a time, a round trip each, and the SQLite driver
      // commits each row of an array on its own; both take a multi-row insert (with markers:
      // inlined literals measured no faster) in one go. Oracle sends an array whole.
      const bool multi_row = dbms_name_ == "PostgreSQL" || dbms_name_ == "SQLite";
      mode = multi_row ? OdbcInsertMode::kMultiRowValues : OdbcInsertMode::kParameterArray;
    }
    return std::make_unique<OdbcRowWriter>(session_, table, columns, quote_, mode);
  }

  std::string DbmsName() override { return dbms_name_; }

 private:
  std::string Info(SQLUSMALLINT item, std::string_view what) {
    WideText text(256, 0);
    SQLSMALLINT length = 0;
    Check(SQLGetInfoW(session_->connection, item, text.data(),
                      static_cast<SQLSMALLINT>((text.size() - 1) * sizeof(SQLWCHAR)), &length),
          *session_, SQL_HANDLE_DBC, session_->connection, what);
    return FromWide(text.data(), WideLength(text.data(), text.size() - 1));
  }

  SQLRETURN SetAutocommit(bool on) {
    return SQLSetConnectAttr(session_->connection, SQL_ATTR_AUTOCOMMIT,
                             AsPointer(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
  }

  void End(SQLSMALLINT completion) {
    in_transaction_ = false;
    const SQLRETURN result = SQLEndTran(SQL_HANDLE_DBC, session_->connection, completion);
    if (!SQL_SUCCEEDED(result)) {
      std::string cause = Diagnostics(SQL_HANDLE_DBC, session_->connection);
      // Leave the connection as outside a transaction whatever state the failure left.
      if (completion == SQL_COMMIT) SQLEndTran(SQL_HANDLE_DBC, session_->connection, SQL_ROLLBACK);
      SetAutocommit(true);
      throw std::runtime_error(session_->Scrub(
          fmt::format("{} failed: {}", completion == SQL_COMMIT ? "commit" : "rollback", cause)));
    }
    Check(SetAutocommit(true), *session_, SQL_HANDLE_DBC, session_->connection, "cannot return to autocommit");
  }

  std::shared_ptr<Session> session_;
  OdbcInsertMode insert_mode_;
  std::string dbms_name_;
  std::string quote_;
  bool in_transaction_ = false;
};

}  // namespace

std::unique_ptr<Connection> ConnectOdbc(const std::string& connection_string, OdbcInsertMode insert_mode) {
  auto session = std::make_shared<Session>();
  session->passwords = PasswordsIn(connection_string);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session->environment))) {
    session->environment = SQL_NULL_HENV;
    throw std::runtime_error("cannot allocate an ODBC environment");
  }
  Check(SQLSetEnvAttr(session->environment, SQL_ATTR_ODBC_VERSION, AsPointer(SQL_OV_ODBC3), 0), *session,
        SQL_HANDLE_ENV, session->environment, "cannot select ODBC 3");
  WideText text = ToWide(connection_string);
  SQLRETURN result;
  {
    Utf8LocaleScope utf8;
    Check(SQLAllocHandle(SQL_HANDLE_DBC, session->environment, &session->connection), *session, SQL_HANDLE_ENV,
          session->environment, "cannot allocate an ODBC connection");
    result = SQLDriverConnectW(session->connection, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT);
  }
  std::fill(text.begin(), text.end(), 0);  // holds the password
  Check(result, *session, SQL_HANDLE_DBC, session->connection, "cannot connect through ODBC");
  session->connected = true;
  return std::make_unique<OdbcConnection>(std::move(session), insert_mode);
}

}  // namespace db
