#include "db/statement.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

namespace db {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// A statement text on one line, for messages.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

Statement::Statement(std::string name, Database& database, std::ostream* verbose, std::vector<std::string> lines)
    : name_(std::move(name)), database_(database), verbose_(verbose), lines_(std::move(lines)) {}

std::string Statement::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

void Statement::SetText(std::vector<std::string> lines) {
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

std::string Statement::Send() {
  const std::string stored = Text();
  sent_ = database_.Rewrite(stored);
  if (verbose_ != nullptr) {
    *verbose_ << name_ << ": " << stored << '\n';
    if (sent_ != stored) *verbose_ << name_ << " as sent: " << sent_ << '\n';
    verbose_->flush();
  }
  return sent_;
}

void Statement::Open() {
  Close();
  const std::string sql = Send();
  try {
    cursor_ = database_.connection().Query(sql, database_.fetch_rows());
    eof_ = !cursor_->Next();
  } catch (const std::exception&) {
    cursor_.reset();
    Fail("query failed");
  }
}

void Statement::Next() {
  if (!cursor_ || eof_) return;
  try {
    eof_ = !cursor_->Next();
  } catch (const std::exception&) {
    Fail("reading rows failed");
  }
}

const Value& Statement::FieldByName(std::string_view column) const {
  if (!cursor_ || eof_) {
    throw std::runtime_error(fmt::format("{}: no current row to read column {} from", name_, column));
  }
  const auto& names = cursor_->ColumnNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameName(names[i], column)) return cursor_->Get(i);
  }
  throw std::runtime_error(fmt::format("{}: {}: the result has no column {}; statement: {}",
                                       database_.Describe(), name_, column, OneLine(sent_)));
}

void Statement::ExecSQL() {
  Close();
  const std::string sql = Send();
  try {
    database_.connection().Execute(sql);
  } catch (const std::exception&) {
    Fail("command failed");
  }
}

void Statement::Close() {
  cursor_.reset();
  eof_ = true;
}

void Statement::Fail(std::string_view what) const {
  try {
    throw;
  } catch (const std::exception& error) {
    const std::string prefix = database_.Describe() + ": ";
    std::string cause = error.what();
    if (cause.starts_with(prefix)) throw;  // a connection failure, already named
    throw std::runtime_error(
        fmt::format("{}{} {}: {}; statement: {}", prefix, name_, what, cause, OneLine(sent_)));
  }
}

}  // namespace db
