#include "db/odbc_cursor.h"

#include "db/odbc_api.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/odbc_session.h"
#include "db/odbc_text.h"

namespace db::odbc {
namespace {

// Numbers need room for every digit whatever size the driver reports: the SQLite driver says 10
// for an INTEGER that holds an 11-digit phone.
constexpr std::size_t kMinimumNumberChars = 64;
// Declared text widths are not always enforced (SQLite), so short columns get some slack.
constexpr std::size_t kMinimumTextChars = 255;

struct Column {
  std::string name;
  bool whole_number = false;  // integer types, and exact numbers without decimals
  std::size_t chars = 0;  // room for a value in characters; 0 for columns read piecewise
  std::optional<std::size_t> declared_width;  // of a character column, as the driver describes it
  bool characters = false;  // of a character type, of any width
  WideText buffer;        // bound rows, `chars` + 1 units each
  std::vector<SQLLEN> indicators;
};

// The SQL types as reading them as text needs to tell them apart.
enum class TypeKind {
  kInteger,   // whole numbers of a fixed size
  kDecimal,   // exact numbers of a declared precision: whole where they have no decimals
  kFloating,  // approximate numbers, and bits
  kText,      // characters of a declared width
  kBinary,    // bytes of a declared width, read as hex digits
  kLong,      // text or bytes without a useful width: read piecewise
  kOther,     // dates, times, intervals, GUIDs
};

struct TypeAndKind {
  SQLSMALLINT type;
  TypeKind kind;
};
constexpr TypeAndKind kTypeKinds[] = {
    {SQL_INTEGER, TypeKind::kInteger},      {SQL_BIGINT, TypeKind::kInteger},
    {SQL_SMALLINT, TypeKind::kInteger},     {SQL_TINYINT, TypeKind::kInteger},
    {SQL_NUMERIC, TypeKind::kDecimal},      {SQL_DECIMAL, TypeKind::kDecimal},
    {SQL_BIT, TypeKind::kFloating},         {SQL_DOUBLE, TypeKind::kFloating},
    {SQL_FLOAT, TypeKind::kFloating},       {SQL_REAL, TypeKind::kFloating},
    {SQL_CHAR, TypeKind::kText},            {SQL_VARCHAR, TypeKind::kText},
    {SQL_WCHAR, TypeKind::kText},           {SQL_WVARCHAR, TypeKind::kText},
    {SQL_BINARY, TypeKind::kBinary},        {SQL_VARBINARY, TypeKind::kBinary},
    {SQL_LONGVARCHAR, TypeKind::kLong},     {SQL_WLONGVARCHAR, TypeKind::kLong},
    {SQL_LONGVARBINARY, TypeKind::kLong},
};

TypeKind KindOf(SQLSMALLINT type) {
  for (const TypeAndKind& entry : kTypeKinds) {
    if (entry.type == type) return entry.kind;
  }
  return TypeKind::kOther;
}

// An Oracle NUMBER(15), a PostgreSQL numeric(15) are whole numbers too.
bool IsWholeNumber(TypeKind kind, SQLSMALLINT decimal_digits) {
  return kind == TypeKind::kInteger || (kind == TypeKind::kDecimal && decimal_digits == 0);
}

// Room in characters for a value of the column as text; 0 when it must be read piecewise.
std::size_t CharsFor(TypeKind kind, SQLULEN size) {
  if (kind == TypeKind::kInteger || kind == TypeKind::kFloating) return kMinimumNumberChars;
  if (kind == TypeKind::kLong || size == 0 || size > kLongColumnChars) return 0;
  switch (kind) {
    case TypeKind::kDecimal: return std::max<std::size_t>(size + 3, kMinimumNumberChars);  // sign, point, 0
    case TypeKind::kText: return std::max<std::size_t>(size, kMinimumTextChars);
    case TypeKind::kBinary: return std::max<std::size_t>(2 * size, kMinimumNumberChars);  // hex digits
    default: return std::max<std::size_t>(size, kMinimumNumberChars);
  }
}

// Whether a column of SQL type `type` holds characters: text of a declared width or long text.
bool HoldsCharacters(SQLSMALLINT type) {
  return KindOf(type) == TypeKind::kText || type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR;
}

// The characters a column was declared to hold; nullopt for types other than text of a bounded
// size.
std::optional<std::size_t> DeclaredWidthOf(TypeKind kind, SQLULEN size) {
  if (kind == TypeKind::kText && size > 0) return static_cast<std::size_t>(size);
  return std::nullopt;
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
        throw platform::Failure(fmt::format(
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

  std::optional<std::size_t> DeclaredWidth(std::size_t index) const override {
    return index < columns_.size() ? columns_[index].declared_width : std::nullopt;
  }

  ColumnType DeclaredType(std::size_t index) const override {
    if (index >= columns_.size()) return {};
    // The name is asked only here: no other query needs it.
    // A driver that cannot tell leaves it empty.
    WideText name(128, 0);
    SQLSMALLINT length = 0;
    SQLColAttributeW(statement_.get(), static_cast<SQLUSMALLINT>(index + 1), SQL_DESC_TYPE_NAME, name.data(),
                     static_cast<SQLSMALLINT>((name.size() - 1) * sizeof(SQLWCHAR)), &length, nullptr);
    return {FromWide(name.data(), WideLength(name.data(), name.size() - 1)), columns_[index].characters};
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
      const TypeKind kind = KindOf(type);
      column.whole_number = IsWholeNumber(kind, decimal_digits);
      column.chars = CharsFor(kind, size);
      column.declared_width = DeclaredWidthOf(kind, size);
      column.characters = HoldsCharacters(type);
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

}  // namespace

std::unique_ptr<Cursor> OpenCursor(std::shared_ptr<Session> session, const std::string& sql, int fetch_rows) {
  return std::make_unique<OdbcCursor>(std::move(session), sql, fetch_rows);
}

}  // namespace db::odbc
