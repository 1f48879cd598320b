#include "db/odbc_row_writer.h"

#include "db/odbc_api.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "db/odbc_session.h"
#include "db/odbc_text.h"
#include "platform/failure.h"
#include "platform/visible_text.h"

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
                const std::string& quote, OdbcInsertMode mode, const Product& product)
      : statement_(std::move(session)), mode_(mode), pending_(columns.size()), product_(product) {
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
        ReportsParameterArrays();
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
    if (!SQL_SUCCEEDED(SQLGetInfoW(statement_.session().connection, SQL_PARAM_ARRAY_ROW_COUNTS, &row_counts,
                                   sizeof row_counts, nullptr))) {
      return false;
    }
    counts_per_set_ = row_counts == SQL_PARC_BATCH;
    return true;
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
    processed_ = kNotProcessed;
    Execute(rows);
  }

  // Sends the prepared batch of `rows` rows and makes sure that the store took each of them, as
  // sent: a driver may report success for rows it dropped or changed.
  void Execute(std::size_t rows) {
    ++batch_;
    const SQLRETURN result = SQLExecute(statement_.get());
    if (result == SQL_NO_DATA) throw NotTaken(rows, "the driver inserted nothing (SQL_NO_DATA)");
    statement_.Check(result, fmt::format("cannot insert {} rows into {}", rows, table_));
    if (result == SQL_SUCCESS_WITH_INFO) RefuseChangedValues(rows);
    const std::optional<std::size_t> taken = RowsTaken(rows);
    // A driver that cannot tell leaves it to the caller's count of the table.
    if (taken && *taken < rows) throw NotTaken(rows, fmt::format("the store took {} of them", *taken));
    first_row_ += rows;
  }

  // The rows of the batch the store took: from each row's status where the driver keeps them,
  // else from the row count (the driver's sum over a parameter array, or one count per set of
  // parameters); nullopt where the driver does not tell.
  std::optional<std::size_t> RowsTaken(std::size_t rows) {
    if (mode_ == OdbcInsertMode::kParameterArray && statuses_taken_ && processed_ != kNotProcessed) {
      const auto statuses = std::span(statuses_).first(rows);
      // Some drivers report a failed row only in its status.
      if (std::any_of(statuses.begin(), statuses.end(), [](SQLUSMALLINT status) { return status == SQL_PARAM_ERROR; })) {
        throw odbc::DiagnosedFailure(statement_.session(), SQL_HANDLE_STMT, statement_.get(),
                                     fmt::format("insert into {} failed for some rows", table_));
      }
      // A driver that takes the array of statuses but fills none of it (the SQLite one) tells nothing.
      const bool given = std::any_of(statuses.begin(), statuses.end(),
                                     [](SQLUSMALLINT status) { return status != SQL_PARAM_UNUSED; });
      if (given && std::none_of(statuses.begin(), statuses.end(),
                                [](SQLUSMALLINT status) { return status == SQL_PARAM_DIAG_UNAVAILABLE; })) {
        return static_cast<std::size_t>(std::count_if(statuses.begin(), statuses.end(), [](SQLUSMALLINT status) {
          return status == SQL_PARAM_SUCCESS || status == SQL_PARAM_SUCCESS_WITH_INFO;
        }));
      }
    }
    std::size_t taken = 0;
    do {
      SQLLEN count = -1;
      if (!SQL_SUCCEEDED(SQLRowCount(statement_.get(), &count)) || count < 0) return std::nullopt;
      taken += static_cast<std::size_t>(count);
    } while (mode_ == OdbcInsertMode::kParameterArray && counts_per_set_ && SQLMoreResults(statement_.get()) == SQL_SUCCESS);
    return taken;
  }

  // Fails the batch when the driver warns that it cut or converted a value: the station would
  // dial another number than the list holds.
  void RefuseChangedValues(std::size_t rows) {
    for (SQLSMALLINT record = 1;; ++record) {
      SQLWCHAR state[6] = {};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLWCHAR message[1] = {};
      if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, statement_.get(), record, state, &native, message, 1, &length))) {
        return;
      }
      const std::string sqlstate = FromWide(state, WideLength(state, 5));
      const auto& natives = product_.value_changed_native_errors;
      if (sqlstate == "01004" || sqlstate == "01S07" || sqlstate == "22001" ||
          std::find(natives.begin(), natives.end(), native) != natives.end()) {
        throw odbc::DiagnosedFailure(
            statement_.session(), SQL_HANDLE_STMT, statement_.get(),
            fmt::format("{}: the store changed a value on the way in", BatchText(rows)));
      }
    }
  }

  // "batch 2 of the insert into Inf (rows 501 to 1000, the first '0', '7916...', '', '')".
  std::string BatchText(std::size_t rows) const {
    std::string first;
    for (const Buffer& buffer : buffers_) {
      if (!first.empty()) first += ", ";
      const SQLLEN indicator = buffer.indicators.front();
      first += indicator == SQL_NULL_DATA
                   ? std::string("NULL")
                   : platform::VisibleText(FromWide(buffer.units.data(), static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR)));
    }
    return fmt::format("batch {} of the insert into {} (rows {} to {}, the first {})", batch_, table_, first_row_,
                       first_row_ + rows - 1, first);
  }

  platform::Failure NotTaken(std::size_t rows, std::string_view why) const {
    return platform::Failure(fmt::format("{} not taken whole: {}", BatchText(rows), why));
  }

  static constexpr SQLULEN kNotProcessed = std::numeric_limits<SQLULEN>::max();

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
  bool counts_per_set_ = false;  // the driver gives one row count per set of an array (SQL_PARC_BATCH)
  SQLULEN processed_ = 0;
  const Product& product_;
  std::size_t batch_ = 0;      // batches sent, this one included
  std::size_t first_row_ = 1;  // the number of the batch's first row among every row sent
};

}  // namespace

std::unique_ptr<RowWriter> OpenRowWriter(std::shared_ptr<Session> session, const std::string& table,
                                         const std::vector<std::string>& columns, const std::string& quote,
                                         OdbcInsertMode mode, const Product& product) {
  return std::make_unique<OdbcRowWriter>(std::move(session), table, columns, quote, mode, product);
}

}  // namespace db::odbc
