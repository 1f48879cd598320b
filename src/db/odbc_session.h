#pragma once
// What an ODBC connection shares with its cursors and row writers: the connection's handles,
// statement handles, and failures that carry the driver's diagnostics but never a password.

#include "db/odbc_api.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace db::odbc {

// Values wider than this many characters, or of unknown width, are long: read piecewise and
// sent as long text.
constexpr SQLULEN kLongColumnChars = 4000;

// The handles of one connection, shared with its cursors and writers so that none of them
// outlives the handles it was allocated from.
struct Session {
  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
  bool connected = false;
  std::vector<std::string> passwords;  // of the connection string, for Scrub()
  SQLULEN query_timeout = 0;           // seconds a statement may run; 0: no limit
  // The statement handles allocated on the connection, for Cancel() from another thread.
  std::mutex statements_mutex;
  std::vector<SQLHSTMT> statements;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Disconnects (rolling back what is open) and frees the handles.
  ~Session();

  // `message` with every password of the connection string, in case a driver echoes one, as "***".
  std::string Scrub(std::string message) const;
  // SQLCancel on every statement handle of the connection: what runs on one of them fails (HY008).
  void Cancel();
};

// Connects with an ODBC connection string through the driver manager; the login gives up after
// `login_timeout` where the driver supports it (0: the driver's own).
std::shared_ptr<Session> OpenSession(const std::string& connection_string, std::chrono::seconds login_timeout);

// "SQLSTATE: message" of every diagnostic record on the handle, joined by "; ".
std::string Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

// The SQLSTATE and native error code of the handle's first diagnostic record.
struct FirstDiagnostic {
  std::string sqlstate;  // "" when there is none
  long native_error = 0;
};
FirstDiagnostic FirstDiagnosticOf(SQLSMALLINT handle_type, SQLHANDLE handle);

// A failure whose cause is "`what`: <the handle's diagnostics>", scrubbed, and whose SQLSTATE and
// native error are those of the first diagnostic record. Read before anything else is done on
// the handle.
platform::Failure DiagnosedFailure(const Session& session, SQLSMALLINT handle_type, SQLHANDLE handle,
                                   std::string_view what);

// Throws DiagnosedFailure(...) unless `result` is a success.
void Check(SQLRETURN result, const Session& session, SQLSMALLINT handle_type, SQLHANDLE handle,
           std::string_view what);

// An SQL text as messages quote it: the first line, shortened.
std::string Excerpt(std::string_view sql);

inline SQLPOINTER AsPointer(std::uintptr_t value) { return reinterpret_cast<SQLPOINTER>(value); }

// A statement handle on a session, which it keeps alive, with the session's query timeout.
class StatementHandle {
 public:
  explicit StatementHandle(std::shared_ptr<Session> session);
  ~StatementHandle();
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;

  SQLHSTMT get() const { return handle_; }
  const Session& session() const { return *session_; }
  // Throws `what` with the statement's diagnostics unless `result` is a success.
  void Check(SQLRETURN result, std::string_view what) const;
  void SetAttribute(SQLINTEGER attribute, SQLPOINTER value, std::string_view what) const;

 private:
  std::shared_ptr<Session> session_;
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

}  // namespace db::odbc
