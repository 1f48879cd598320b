/*
 * Opens an ODBC connection into a shared Session, turns failed ODBC calls into platform::Failure
 * objects that carry scrubbed driver diagnostics, and tracks statement handles so that another
 * thread can cancel them. OpenSession allocates the environment, then the connection under a UTF-8
 * locale, then connects and marks the session connected; ~Session undoes these steps in reverse.
 * StatementHandle adds its handle to the session's list under statements_mutex and removes it
 * before freeing it, which is what Cancel relies on. Check and DiagnosedFailure take the SQLSTATE
 * and native code from the first diagnostic record and the message from all of them.
 */
#include "db/odbc_session.h"

#include "db/odbc_api.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "db/connection_string.h"
#include "db/odbc_driver_logs.h"
#include "db/odbc_text.h"
#include "db/odbc_user_dsns.h"
#include "platform/utf8_locale_scope.h"

namespace db::odbc {

Session::~Session() {
  // Only a session that reached the connected state disconnects.
  if (connected && !SQL_SUCCEEDED(SQLDisconnect(connection))) {
    // A transaction still open refuses the disconnect: drop it and try once more.
    SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
    SQLDisconnect(connection);
  }
  // The connection is freed before the environment it was allocated from.
  if (connection != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, connection);
  if (environment != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

std::string Session::Scrub(std::string message) const {
  for (const auto& password : passwords) {
    if (password.size() < 3) continue;  // would mangle ordinary words
    // The search resumes three characters past each hit, which is just past the inserted "***": in
    // "pw=secret;" the hit at 3 becomes "pw=***;" and the next search starts at 6.
    for (std::size_t at = message.find(password); at != std::string::npos; at = message.find(password, at + 3)) {
      message.replace(at, password.size(), "***");
    }
  }
  return message;
}

std::shared_ptr<Session> OpenSession(const std::string& connection_string, std::chrono::seconds login_timeout) {
  KeepUserDsnFileUnmade();
  auto session = std::make_shared<Session>();
  for (PasswordField& field : PasswordFields(connection_string)) {
    // An empty value is not kept, so Scrub never searches for an empty string.
    if (!field.value.empty()) session->passwords.push_back(std::move(field.value));
  }
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session->environment))) {
    // Reset so that ~Session, which runs when the exception drops the session, does not free a
    // handle that was never allocated.
    session->environment = SQL_NULL_HENV;
    throw platform::Failure("cannot allocate an ODBC environment");
  }
  Check(SQLSetEnvAttr(session->environment, SQL_ATTR_ODBC_VERSION, AsPointer(SQL_OV_ODBC3), 0), *session,
        SQL_HANDLE_ENV, session->environment, "cannot select ODBC 3");
  WideText text = ToWide(connection_string);
  SQLRETURN result;
  {
    // unixODBC converts wide calls for a driver without a wide API (the SQLite one) through the
    // character set of the locale in force when the connection handle is allocated. The
    // program's text is UTF-8 whatever the environment says.
    platform::Utf8LocaleScope utf8;
    Check(SQLAllocHandle(SQL_HANDLE_DBC, session->environment, &session->connection), *session, SQL_HANDLE_ENV,
          session->environment, "cannot allocate an ODBC connection");
    // A driver without login timeouts refuses the attribute: it then waits as long as it does.
    if (login_timeout.count() > 0) {
      SQLSetConnectAttr(session->connection, SQL_ATTR_LOGIN_TIMEOUT,
                        AsPointer(static_cast<std::uintptr_t>(login_timeout.count())), SQL_IS_UINTEGER);
    }
    result = SQLDriverConnectW(session->connection, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT);
  }
  // Wiped before either throw below, whether or not the connect succeeded.
  std::fill(text.begin(), text.end(), 0);  // holds the password
  // SQL_INVALID_HANDLE falls through to Check below, which reports it without reading diagnostics.
  if (!SQL_SUCCEEDED(result) && result != SQL_INVALID_HANDLE) {
    const platform::Failure failure =
        DiagnosedFailure(*session, SQL_HANDLE_DBC, session->connection, "cannot connect through ODBC");
    if (failure.context().sqlstate != "IM002") throw failure;
    // No such data source: say where they are looked for.
    platform::FailureContext context = failure.context();
    context.cause += "; " + WhereDataSourcesAre();
    throw platform::Failure(context);
  }
  // Only SQL_INVALID_HANDLE still throws here: a failed result threw above.
  Check(result, *session, SQL_HANDLE_DBC, session->connection, "cannot connect through ODBC");
  session->connected = true;
  return session;
}

std::string Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::string text;
  // At most 16 records are read; the loop ends at the first record the driver does not return.
  for (SQLSMALLINT record = 1; record <= 16; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    WideText message(1024, 0);
    SQLSMALLINT length = 0;
    SQLRETURN result = SQLGetDiagRecW(handle_type, handle, record, state, &native, message.data(),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
    // A truncated message reports its full length: for a 1500-character message the first call
    // fills 1023 units, and the buffer grows to 1501 for a second read.
    if (result == SQL_SUCCESS_WITH_INFO && static_cast<std::size_t>(length) >= message.size()) {
      message.assign(static_cast<std::size_t>(length) + 1, 0);
      result = SQLGetDiagRecW(handle_type, handle, record, state, &native, message.data(),
                              static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(result)) break;
    if (!text.empty()) text += "; ";
    // At most five units: the sixth unit of `state` stays zero.
    text += FromWide(state, WideLength(state, 5));
    text += ": ";
    // The reported length is not trusted; the text is scanned for its terminator instead.
    text += FromWide(message.data(), WideLength(message.data(), message.size() - 1));
  }
  // Gives a failure's cause text after "what: " even when the handle holds no record.
  return text.empty() ? "the driver gave no diagnostic" : text;
}

FirstDiagnostic FirstDiagnosticOf(SQLSMALLINT handle_type, SQLHANDLE handle) {
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLWCHAR message[1] = {};
  SQLSMALLINT length = 0;
  // A one-unit buffer is enough because only the state and native code are wanted; the truncated
  // message yields SQL_SUCCESS_WITH_INFO, which SQL_SUCCEEDED accepts.
  const SQLRETURN result = SQLGetDiagRecW(handle_type, handle, 1, state, &native, message, 1, &length);
  if (!SQL_SUCCEEDED(result)) return {};
  return {FromWide(state, WideLength(state, 5)), static_cast<long>(native)};
}

platform::Failure DiagnosedFailure(const Session& session, SQLSMALLINT handle_type, SQLHANDLE handle,
                                   std::string_view what) {
  FirstDiagnostic first = FirstDiagnosticOf(handle_type, handle);
  return platform::Failure(platform::FailureContext{
      .cause = session.Scrub(fmt::format("{}: {}", what, Diagnostics(handle_type, handle))),
      .sqlstate = std::move(first.sqlstate),
      .native_error = first.native_error});
}

void Check(SQLRETURN result, const Session& session, SQLSMALLINT handle_type, SQLHANDLE handle,
           std::string_view what) {
  if (SQL_SUCCEEDED(result)) return;
  // An invalid handle holds no diagnostics to read.
  if (result == SQL_INVALID_HANDLE) throw platform::Failure(fmt::format("{}: invalid handle", what));
  throw DiagnosedFailure(session, handle_type, handle, what);
}

std::string Excerpt(std::string_view sql) {
  constexpr std::size_t kMaximum = 200;
  while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front()))) sql.remove_prefix(1);
  // With no newline, find returns npos and the minimum picks 200; "  select *\nfrom t" gives
  // "select *".
  std::string text(sql.substr(0, std::min(sql.find('\n'), kMaximum)));
  // The ellipsis marks any cut, whether at the newline or at 200 characters.
  if (text.size() < sql.size()) text += "...";
  return text;
}

StatementHandle::StatementHandle(std::shared_ptr<Session> session) : session_(std::move(session)) {
  odbc::Check(SQLAllocHandle(SQL_HANDLE_STMT, session_->connection, &handle_), *session_, SQL_HANDLE_DBC,
              session_->connection, "cannot allocate an ODBC statement");
  // A driver without query timeouts refuses the attribute (HYC00): its statements run untimed.
  if (session_->query_timeout > 0) {
    SQLSetStmtAttr(handle_, SQL_ATTR_QUERY_TIMEOUT, AsPointer(session_->query_timeout), 0);
  }
  // Registered only after allocation succeeded, under the same mutex that Cancel holds.
  const std::lock_guard lock(session_->statements_mutex);
  session_->statements.push_back(handle_);
}

StatementHandle::~StatementHandle() {
  // A handle that was never allocated has nothing to unregister or free.
  if (handle_ == SQL_NULL_HSTMT) return;
  {
    // Out of the list before it is freed, so that a Cancel() never reaches a freed handle.
    const std::lock_guard lock(session_->statements_mutex);
    std::erase(session_->statements, handle_);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

void Session::Cancel() {
  const std::lock_guard lock(statements_mutex);
  // Holding the mutex for the whole loop keeps a StatementHandle destructor from freeing a handle
  // while it is being cancelled; each SQLCancel result is ignored.
  for (SQLHSTMT statement : statements) SQLCancel(statement);
}

void StatementHandle::Check(SQLRETURN result, std::string_view what) const {
  // Qualified so that the free function is called and not this member.
  odbc::Check(result, *session_, SQL_HANDLE_STMT, handle_, what);
}

void StatementHandle::SetAttribute(SQLINTEGER attribute, SQLPOINTER value, std::string_view what) const {
  Check(SQLSetStmtAttr(handle_, attribute, value, 0), what);
}

}  // namespace db::odbc
