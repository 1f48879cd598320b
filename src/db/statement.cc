/*
 * Holds a statement's SQL as lines and runs it through its Database's connection, either as a
 * query read row by row or as a command. Open and ExecSQL both close first, then Send joins the
 * lines, passes them through the database's Rewrite, records the sent text for failure messages
 * and the verbose trace, and hands it to the connection. Every text change also closes, so an open
 * cursor never outlives the text it came from. Failures raised meanwhile carry a context naming
 * the database, statement, sent text and action.
 */
#include "db/statement.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "platform/stop_signals.h"

namespace db {
namespace {

// Compares byte by byte through tolower; the four-iterator std::equal returns false on differing
// lengths, so "USER_ID" matches "user_id" but "id" does not match "ids".
bool SameName(std::string_view a, std::string_view b) {
  // Asked for each row: the spelling the result gives is the usual one.
  if (a == b) return true;
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

std::string OnOneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

Statement::Statement(std::string name, Database& database, std::ostream* verbose, std::vector<std::string> lines)
    : name_(std::move(name)), database_(database), verbose_(verbose), lines_(std::move(lines)) {}

// Lines are joined with no trailing line end: {"select *", "from t"} gives "select *\nfrom t", and
// no lines give "".
std::string Statement::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

void Statement::SetText(std::vector<std::string> lines) {
  // Closing first also clears sent_, so a later failure cannot name the old text as sent.
  Close();
  lines_ = std::move(lines);
}

void Statement::SetText(std::string single_line) { SetText(std::vector<std::string>{std::move(single_line)}); }

void Statement::SetLine(std::size_t index, std::string text) {
  if (index >= lines_.size()) {
    throw std::logic_error(fmt::format("{} has no line {}", name_, index));
  }
  Close();
  lines_[index] = std::move(text);
}

std::string Statement::Send(platform::FailureScope& scope) {
  // A stopped run sends nothing more.
  platform::ThrowIfStopped();
  const std::string stored = Text();
  // Only the rewritten text is run; the verbose trace shows the stored text, and the sent one only
  // when Rewrite changed it.
  sent_ = database_.Rewrite(stored);
  scope.context.statement_text = OnOneLine(sent_);
  if (verbose_ != nullptr) {
    *verbose_ << name_ << ": " << stored << '\n';
    if (sent_ != stored) *verbose_ << name_ << " as sent: " << sent_ << '\n';
    verbose_->flush();
  }
  return sent_;
}

platform::FailureContext Statement::Context(std::string action) const {
  platform::FailureContext context = database_.Context(std::move(action));
  context.statement = name_;
  context.statement_text = OnOneLine(sent_);
  return context;
}

void Statement::Open() {
  Close();
  platform::FailureScope scope(Context("query failed"));
  const std::string sql = Send(scope);
  auto cursor = database_.connection().Query(sql, database_.fetch_rows());
  // The first row is fetched here so that Eof() is right straight after Open; the cursor is kept
  // only once that fetch succeeded, so a failing fetch leaves the statement closed.
  eof_ = !cursor->Next();
  cursor_ = std::move(cursor);
  // Built once per Open so that each Next only points a scope at it instead of building a context
  // for every row.
  reading_context_ = Context("reading rows failed");
}

void Statement::Next() {
  if (!cursor_ || eof_) return;
  const platform::FailureScope scope(&reading_context_);
  eof_ = !cursor_->Next();
}

Field Statement::FieldByName(std::string_view column) const {
  if (!cursor_ || eof_) {
    platform::FailureContext context = Context("");
    context.cause = fmt::format("no current row to read column {} from", column);
    throw platform::Failure(context);
  }
  const auto& names = cursor_->ColumnNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first column whose name matches wins, and the Field is named with the caller's spelling.
    if (SameName(names[i], column)) return Field(*this, std::string(column), cursor_->Get(i));
  }
  platform::FailureContext context = Context("");
  context.cause = fmt::format("the result has no column {}", column);
  throw platform::Failure(context);
}

std::optional<std::int64_t> Statement::ExecSQL() {
  Close();
  platform::FailureScope scope(Context("command failed"));
  const std::string sql = Send(scope);
  return database_.connection().Execute(sql);
}

void Statement::Close() {
  cursor_.reset();
  eof_ = true;
  sent_.clear();  // a failure until the next send names no text
}

std::int64_t Field::AsInteger() const {
  // Gives Value::AsInteger's failure the statement, its sent text and the column.
  const platform::FailureScope scope(statement_.Context(fmt::format("reading column {}", column_)));
  return value_.AsInteger();
}

}  // namespace db
