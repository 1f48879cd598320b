#include "db/odbc_connection.h"

#include "db/odbc_api.h"

#include <cctype>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/connection_string.h"
#include "db/odbc_cursor.h"
#include "db/odbc_row_writer.h"
#include "db/odbc_session.h"
#include "db/odbc_text.h"

namespace db {
namespace {

using odbc::AsPointer;
using odbc::Check;
using odbc::Excerpt;
using odbc::FromWide;
using odbc::Session;
using odbc::StatementHandle;
using odbc::ToWide;
using odbc::WideLength;
using odbc::WideText;

bool IsPsqlOdbc(std::string_view driver_name) {
  constexpr std::string_view kPrefix = "psqlodbc";
  if (driver_name.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(driver_name[i])) != kPrefix[i]) return false;
  }
  return true;
}

class OdbcConnection final : public Connection {
 public:
  OdbcConnection(std::shared_ptr<Session> session, OdbcInsertMode insert_mode)
      : session_(std::move(session)), insert_mode_(insert_mode) {
    driver_file_ = Info(SQL_DRIVER_NAME, "cannot read the driver's name");
    dbms_name_ = Info(SQL_DBMS_NAME, "cannot read the database product name");
    product_ = &ProductNamed(dbms_name_);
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
    return odbc::OpenCursor(session_, sql, fetch_rows);
  }

  void Cancel() override { session_->Cancel(); }

  std::optional<std::int64_t> Execute(const std::string& sql) override {
    StatementHandle statement(session_);
    const WideText text = ToWide(sql);
    const SQLRETURN result = SQLExecDirectW(statement.get(), const_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    if (result == SQL_NO_DATA) return 0;  // a search that touched no rows
    statement.Check(result, fmt::format("statement failed ({})", Excerpt(sql)));
    SQLLEN rows = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(statement.get(), &rows)) || rows < 0) return std::nullopt;
    return static_cast<std::int64_t>(rows);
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
    // No driver reports whether it takes a multi-row insert faster (with markers: inlined
    // literals measured no faster), so the product's description says; other products get what
    // their driver reports: Oracle's sends an array whole.
    if (mode == OdbcInsertMode::kAuto && product_->multi_row_inserts) mode = OdbcInsertMode::kMultiRowValues;
    return odbc::OpenRowWriter(session_, table, columns, quote_, mode, *product_);
  }

  std::string DbmsName() override { return dbms_name_; }
  const Product& product() const override { return *product_; }
  std::string DriverName() override {
    return driver_file_ + " " + Info(SQL_DRIVER_VER, "cannot read the driver's version");
  }

  // The driver's file as it reports it ("psqlodbcw.so", "PSQLODBC35W.DLL").
  const std::string& DriverFile() const { return driver_file_; }

  bool SupportsTransactions() override {
    SQLUSMALLINT capable = SQL_TC_NONE;
    Check(SQLGetInfoW(session_->connection, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr), *session_,
          SQL_HANDLE_DBC, session_->connection, "cannot read the transaction support");
    return capable != SQL_TC_NONE;
  }

  std::string QuotedName(const std::string& name) override { return odbc::QuotedName(name, quote_); }

  void SetStatementTimeout(std::chrono::seconds timeout) override {
    session_->query_timeout = static_cast<SQLULEN>(timeout.count());
  }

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
      platform::Failure failure = odbc::DiagnosedFailure(*session_, SQL_HANDLE_DBC, session_->connection,
                                                         completion == SQL_COMMIT ? "commit failed" : "rollback failed");
      // Leave the connection as outside a transaction whatever state the failure left.
      if (completion == SQL_COMMIT) SQLEndTran(SQL_HANDLE_DBC, session_->connection, SQL_ROLLBACK);
      SetAutocommit(true);
      throw failure;
    }
    Check(SetAutocommit(true), *session_, SQL_HANDLE_DBC, session_->connection, "cannot return to autocommit");
  }

  std::shared_ptr<Session> session_;
  OdbcInsertMode insert_mode_;
  std::string dbms_name_;
  const Product* product_ = nullptr;
  std::string driver_file_;
  std::string quote_;
  bool in_transaction_ = false;
};

}  // namespace

std::string WithDeclareFetch(const std::string& connection_string, int fetch_rows) {
  std::string result = connection_string;
  const auto add = [&](std::initializer_list<std::string_view> keys, const std::string& field) {
    if (SetsAnyKey(connection_string, keys)) return;
    if (!result.empty() && result.back() != ';') result += ';';
    result += field;
  };
  add({"UseDeclareFetch", "B6"}, "UseDeclareFetch=1");
  add({"Fetch", "A7"}, fmt::format("Fetch={}", fetch_rows));
  return result;
}

std::unique_ptr<Connection> ConnectOdbc(const std::string& connection_string, const ConnectOptions& options) {
  auto connection = std::make_unique<OdbcConnection>(odbc::OpenSession(connection_string, options.login_timeout), options.insert_mode);
  if (!options.reads_long_results || !IsPsqlOdbc(connection->DriverFile())) return connection;
  // psqlODBC reads a whole result into memory unless told at login to use a cursor: log in again so.
  const std::string streamed = WithDeclareFetch(connection_string, options.fetch_rows);
  if (streamed == connection_string) return connection;
  connection.reset();
  return std::make_unique<OdbcConnection>(odbc::OpenSession(streamed, options.login_timeout), options.insert_mode);
}

}  // namespace db
