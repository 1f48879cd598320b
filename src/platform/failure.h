#pragma once
// Failure: the one exception type of a failed run. It carries what is known about where it
// happened as data (file, database, statement, row, what was being done, the cause, the SQLSTATE)
// and builds its message from that data in one place, FailureMessage.
//
// A layer that owns a piece of context opens a FailureScope around its work and fills in that
// piece; every Failure raised on the thread while the scope is open takes it. No layer catches
// and rethrows to add context, so no caller can forget to, and no piece can appear twice.

#include <stdexcept>
#include <string>

namespace platform {

struct FailureContext {
  std::string file = {};            // the file concerned, as PathText gives it
  std::string database = {};        // the database's label and connection string, password masked
  std::string statement = {};       // the statement object: "SQLQuery2", "Query1"
  std::string statement_text = {};  // the statement's text as sent, on one line
  std::string row = {};             // the row being handled: "user_id 42"
  std::string action = {};          // what was being done: "query failed", "cannot connect"
  std::string cause = {};           // the driver's or the system's text
  std::string sqlstate = {};        // the ODBC SQLSTATE of the driver's first diagnostic, where it gave one
  long native_error = 0;            // the driver's native error code of that diagnostic; 0: none
};

// The message for `context`:
//   [<database>: ][<statement> ][<action> ][<file when no database>]: <cause>
//   [; statement: <statement_text>][; file <file when a database is named>][; row <row>]
// The SQLSTATE and the native error stay data: the driver's text already shows them.
std::string FailureMessage(const FailureContext& context);

class Failure : public std::runtime_error {
 public:
  // A failure with the context of every FailureScope open on this thread (inner scopes over
  // outer ones), and the fields `own` sets over them.
  explicit Failure(const FailureContext& own);
  // A failure whose whole own context is its cause.
  explicit Failure(std::string cause);

  const FailureContext& context() const { return context_; }

 private:
  struct Merged {};
  Failure(Merged, FailureContext context);

  FailureContext context_;
};

// Context given to every Failure raised on this thread while the scope lives. Declare it as a
// local variable; the owner may change `context` as its work goes on (the statement's text once
// it is sent, the row being exported). Fields left empty add nothing.
class FailureScope {
 public:
  explicit FailureScope(FailureContext context = {});
  // A scope over a context that its owner builds once and keeps (`kept`, not null, outliving the
  // scope), for work repeated per row: nothing is copied. Such a scope's own `context` is unused.
  explicit FailureScope(const FailureContext* kept);
  ~FailureScope();
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;

  FailureContext context;

 private:
  friend class Failure;
  const FailureContext& Given() const { return kept_ != nullptr ? *kept_ : context; }

  const FailureContext* kept_ = nullptr;
  FailureScope* outer_;
};

}  // namespace platform
