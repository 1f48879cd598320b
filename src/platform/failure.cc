/*
 * Builds a Failure's context and message. The constructor walks the thread's chain of open
 * FailureScopes, overlays their contexts from outermost to innermost and then the failure's own
 * fields, and FailureMessage turns the merged context into text. Each FailureScope links itself in
 * as innermost when built and restores its outer scope when destroyed, so scopes must end in
 * reverse order of opening, as local variables do.
 */
#include "platform/failure.h"

#include <string_view>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The innermost open scope of this thread; each scope links to the one it was opened in.
thread_local FailureScope* innermost_scope = nullptr;

// Only non-empty strings and a non-zero native error replace what `base` holds, so an inner scope
// that leaves a field empty keeps the outer value.
void Overlay(FailureContext& base, const FailureContext& over) {
  const auto take = [](std::string& field, const std::string& value) {
    if (!value.empty()) field = value;
  };
  take(base.file, over.file);
  take(base.database, over.database);
  take(base.statement, over.statement);
  take(base.statement_text, over.statement_text);
  take(base.row, over.row);
  take(base.action, over.action);
  take(base.cause, over.cause);
  take(base.sqlstate, over.sqlstate);
  if (over.native_error != 0) base.native_error = over.native_error;
}

void Append(std::string& text, std::string_view separator, const std::string& part) {
  if (part.empty()) return;
  if (!text.empty()) text += separator;
  text += part;
}

}  // namespace

std::string FailureMessage(const FailureContext& context) {
  const bool in_database = !context.database.empty();
  std::string head;
  Append(head, " ", context.statement);
  Append(head, " ", context.action);
  // Without a database the file joins the head; with one it is moved to the tail as "; file ...".
  if (!in_database) Append(head, " ", context.file);

  // A driver's or the system's text may end in a line break.
  std::string_view cause = context.cause;
  while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r' || cause.back() == ' ')) cause.remove_suffix(1);
  // For example, database "main", statement "Query1", action "query failed" and cause "timeout"
  // give "main: Query1 query failed: timeout".
  std::string message = context.database;
  Append(message, ": ", head);
  Append(message, ": ", std::string(cause));
  if (!context.statement_text.empty()) message += "; statement: " + context.statement_text;
  if (in_database && !context.file.empty()) message += "; file " + context.file;
  if (!context.row.empty()) message += "; row " + context.row;
  return message;
}

Failure::Failure(const FailureContext& own)
    : Failure(Merged{}, [&] {
        FailureContext context;
        // Outer scopes first, so that inner ones and the failure's own fields win.
        std::vector<const FailureScope*> scopes;
        for (const FailureScope* scope = innermost_scope; scope != nullptr; scope = scope->outer_) {
          scopes.push_back(scope);
        }
        for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) Overlay(context, (*scope)->Given());
        Overlay(context, own);
        return context;
      }()) {}

// The cause still passes through the open scopes, so a plain-text failure also takes the
// surrounding file or database.
Failure::Failure(std::string cause) : Failure(FailureContext{.cause = std::move(cause)}) {}

Failure::Failure(Merged, FailureContext context)
    : std::runtime_error(FailureMessage(context)), context_(std::move(context)) {}

// The new scope records the current innermost as its outer before replacing it, which links the
// chain.
FailureScope::FailureScope(FailureContext context) : context(std::move(context)), outer_(innermost_scope) {
  innermost_scope = this;
}

FailureScope::FailureScope(const FailureContext* kept) : kept_(kept), outer_(innermost_scope) {
  innermost_scope = this;
}

FailureScope::~FailureScope() { innermost_scope = outer_; }

}  // namespace platform
