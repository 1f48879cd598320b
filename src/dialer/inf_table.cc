/*
 * Inf is filled through a reusable record buffer and a row writer, and is described or read back
 * through plain queries. Open resolves the name, Append starts a record, SetField fills it, and
 * Post hands it to a writer made for that record's column list. Close finishes the last writer.
 * FieldWidth, FieldType and ReadField each query the store afresh and do not depend on Open.
 */
#include "dialer/inf_table.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "dialer/inf_name.h"

namespace dialer {

namespace {

// A query of Inf's columns that reads no row, and where field `name` is among them.
struct InfColumns {
  std::unique_ptr<db::Cursor> columns;
  std::optional<std::size_t> field;  // nullopt when Inf has no such field
};

InfColumns DescribeInf(db::Database& database, std::string_view name) {
  platform::FailureScope scope(database.Context("cannot read the columns of Inf"));
  // The condition 1=0 returns no rows, so the cursor yields only the column names and their
  // declared widths and types.
  scope.context.statement_text = "select * from " + InfNameAsSent(database.connection()) + " where 1=0";
  InfColumns described{database.connection().Query(scope.context.statement_text, 1), std::nullopt};
  const std::vector<std::string>& names = described.columns->ColumnNames();
  // Column names are matched exactly, letter case included.
  const auto field = std::find(names.begin(), names.end(), name);
  if (field != names.end()) described.field = static_cast<std::size_t>(field - names.begin());
  return described;
}

}  // namespace

InfTable::InfTable(db::Database& database)
    : database_(database), storing_context_(database.Context("cannot store a record in Inf")) {}

std::optional<std::size_t> InfTable::FieldWidth(std::string_view name) {
  const InfColumns inf = DescribeInf(database_, name);
  return inf.field ? inf.columns->DeclaredWidth(*inf.field) : std::nullopt;
}

db::ColumnType InfTable::FieldType(std::string_view name) {
  const InfColumns inf = DescribeInf(database_, name);
  if (!inf.field) throw platform::Failure(fmt::format("Inf has no field {}", name));
  return inf.columns->DeclaredType(*inf.field);
}

void InfTable::Open() {
  {
    const platform::FailureScope scope(database_.Context("cannot find the table Inf"));
    // The name is looked up once per Open, and every insert of this fill reuses it.
    table_ = InfNameAsSent(database_.connection());
  }
  fields_set_ = 0;
  columns_.clear();
  writer_.reset();
  open_ = true;
}

void InfTable::Append() {
  if (!open_) throw std::logic_error("Inf is not open");
  fields_set_ = 0;
}

void InfTable::SetField(std::string_view name, db::Value value) {
  // Only the first fields_set_ slots belong to this record; later slots hold the previous record's
  // fields and are kept for reuse. Setting a field twice overwrites its value. Example: after a
  // record set A, B, C, a record that sets A then B reuses slots 0 and 1, and Post trims slot 2.
  const auto set_names = record_names_.begin() + static_cast<std::ptrdiff_t>(fields_set_);
  const auto field = std::find(record_names_.begin(), set_names, name);
  if (field != set_names) {
    record_values_[static_cast<std::size_t>(field - record_names_.begin())] = std::move(value);
    return;
  }
  // The slots of the record before are taken over, names and all: the same fields come in the
  // same order record after record.
  if (fields_set_ < record_names_.size()) {
    record_names_[fields_set_].assign(name);
    record_values_[fields_set_] = std::move(value);
  } else {
    record_names_.emplace_back(name);
    record_values_.push_back(std::move(value));
  }
  ++fields_set_;
}

void InfTable::Post() {
  const platform::FailureScope scope(&storing_context_);
  // Trimming removes the slots of a longer previous record, so columns_ is compared with exactly
  // this record's fields.
  record_names_.resize(fields_set_);
  record_values_.resize(fields_set_);
  // Records setting the same fields go through one writer; another set of fields needs its own.
  if (!writer_ || columns_ != record_names_) {
    // The old writer is finished first, so its pending rows are sent before a different column
    // list begins.
    if (writer_) writer_->Finish();
    columns_ = record_names_;
    writer_ = database_.connection().InsertInto(table_, columns_);
  }
  writer_->Add(record_values_);
  fields_set_ = 0;
}

void InfTable::ReadField(std::string_view name, const std::function<void(const std::string& value)>& each) {
  platform::FailureScope scope(database_.Context("cannot read Inf back"));
  db::Connection& connection = database_.connection();
  scope.context.statement_text =
      fmt::format("select {} from {}", connection.QuotedName(std::string(name)), InfNameAsSent(connection));
  const auto rows = connection.Query(scope.context.statement_text, kReadBackRows);
  while (rows->Next()) each(rows->Get(0).AsText());
}

void InfTable::Close() {
  // Closing a table that is not open does nothing; a fill that posted nothing has no writer and
  // sends nothing.
  if (!open_) return;
  open_ = false;
  if (!writer_) return;
  const platform::FailureScope scope(database_.Context("cannot store the records of Inf"));
  writer_->Finish();
  writer_.reset();
}

}  // namespace dialer
