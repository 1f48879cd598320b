#include "db/odbc_row_writer.h"

#include "db/odbc_api.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "db/odbc_session.h"
#include "db/odbc_text.h"

namespace db::odbc {
namespace {

// Rows per parameter array, and the ceiling on markers in one multi-row insert: psqlODBC loses
// its footing past about 7000 and SQLite before 3.32 takes 999.
constexpr std::size_t kBatchRows = 500;
constexpr std::size_t kMaxParameters = 999;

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
      head_ += QuotedName(columns[i], quote);
    }
    head_ += ") values ";
    row_marks_.push_back('(');  // GCC 12 warns falsely (-Wrestrict) on assigning "(" here
    for (std::size_t i = 0; i < columns.size(); ++i) row_marks_ += i > 0 ? ", ?" : "?";
    row_marks_.push_back(')');
    table_ = table;

    switch (mode_) {
      case OdbcInsertMode::kMultiRowValues:
        batch_rows_ = std::max<std::size_t>(1, std::min(kBatchRows, kMaxParameters / columns.size()));
        break;
      case OdbcInsertMode::kParameterArray:
        // A driver without parameter arrays keeps (or lowers) the size: then rows go one by one.
        batch_rows_ = TakeParameterArrays();
        break;
      case OdbcInsertMode::kAuto:
        // Arrays only from a driver that says it runs them (an ODBC 3 answer on their row counts)
        // and takes both the size and the row statuses that show a failed row; else row by row.
        if (ReportsParameterArrays()) batch_rows_ = TakeParameterArrays();
        if (batch_rows_ < 2 || !statuses_taken_) {
          SQLSetStmtAttr(statement_.get(), SQL_ATTR_PARAMSET_SIZE, AsPointer(1), 0);
          SQLSetStmtAttr(statement_.get(), SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
          SQLSetStmtAttr(statement_.get(), SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
          statuses_.clear();
          batch_rows_ = 1;
        }
        break;
      case OdbcInsertMode::kSingleRow:
        batch_rows_ = 1;
        break;
    }
    mode_ = mode_ == OdbcInsertMode::kMultiRowValues ? mode_
            : batch_rows_ > 1                        ? OdbcInsertMode::kParameterArray
                                                     : OdbcInsertMode::kSingleRow;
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

  bool ReportsParameterArrays() {
    SQLUINTEGER row_counts = 0;
    return SQL_SUCCEEDED(
        SQLGetInfoW(statement_.session().connection, SQL_PARAM_ARRAY_ROW_COUNTS, &row_counts, sizeof row_counts, nullptr));
  }

  // Asks for arrays of kBatchRows rows with their row statuses; the size the driver keeps.
  std::size_t TakeParameterArrays() {
    SQLSetStmtAttr(statement_.get(), SQL_ATTR_PARAMSET_SIZE, AsPointer(kBatchRows), 0);
    SQLULEN accepted = 1;
    if (!SQL_SUCCEEDED(SQLGetStmtAttr(statement_.get(), SQL_ATTR_PARAMSET_SIZE, &accepted, 0, nullptr)) ||
        accepted == 0) {
      accepted = 1;
    }
    const std::size_t rows = std::min<std::size_t>(kBatchRows, accepted);
    // Where the driver keeps them, these catch rows an array left out; otherwise they stay unset.
    statuses_.assign(rows, SQL_PARAM_UNUSED);
    statuses_taken_ =
        SQL_SUCCEEDED(SQLSetStmtAttr(statement_.get(), SQL_ATTR_PARAM_STATUS_PTR, statuses_.data(), 0)) &&
        SQL_SUCCEEDED(SQLSetStmtAttr(statement_.get(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_, 0));
    return rows;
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
    if (mode_ == OdbcInsertMode::kSingleRow) {
      Execute(rows);
      return;
    }
    statement_.SetAttribute(SQL_ATTR_PARAMSET_SIZE, AsPointer(rows), "cannot set the parameter array size");
    std::fill(statuses_.begin(), statuses_.end(), SQL_PARAM_UNUSED);
    processed_ = std::numeric_limits<SQLULEN>::max();
    Execute(rows);
    // Some drivers report a failed row only in its status.
    const bool row_failed = std::any_of(statuses_.begin(), statuses_.begin() + static_cast<std::ptrdiff_t>(rows),
                                        [](SQLUSMALLINT status) { return status == SQL_PARAM_ERROR; });
    if (row_failed || (processed_ != std::numeric_limits<SQLULEN>::max() && processed_ < rows)) {
      throw odbc::DiagnosedFailure(statement_.session(), SQL_HANDLE_STMT, statement_.get(),
                                   fmt::format("insert into {} failed for some rows", table_));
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
  bool statuses_taken_ = false;
  SQLULEN processed_ = 0;
};

}  // namespace

std::unique_ptr<RowWriter> OpenRowWriter(std::shared_ptr<Session> session, const std::string& table,
                                         const std::vector<std::string>& columns, const std::string& quote,
                                         OdbcInsertMode mode) {
  return std::make_unique<OdbcRowWriter>(std::move(session), table, columns, quote, mode);
}

}  // namespace db::odbc
