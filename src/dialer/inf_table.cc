#include "dialer/inf_table.h"

#include <algorithm>
#include <stdexcept>

#include "dialer/inf_name.h"

namespace dialer {

InfTable::InfTable(db::Database& database)
    : database_(database), storing_context_(database.Context("cannot store a record in Inf")) {}

std::optional<std::size_t> InfTable::FieldWidth(std::string_view name) {
  platform::FailureScope scope(database_.Context("cannot read the columns of Inf"));
  // Describes Inf's columns without reading a row.
  const std::string describe = "select * from " + InfNameAsSent(database_.connection()) + " where 1=0";
  scope.context.statement_text = describe;
  const auto columns = database_.connection().Query(describe, 1);
  const std::vector<std::string>& names = columns->ColumnNames();
  const auto field = std::find(names.begin(), names.end(), name);
  if (field == names.end()) return std::nullopt;
  return columns->DeclaredWidth(static_cast<std::size_t>(field - names.begin()));
}

void InfTable::Open() {
  {
    const platform::FailureScope scope(database_.Context("cannot find the table Inf"));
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
  record_names_.resize(fields_set_);
  record_values_.resize(fields_set_);
  // Records setting the same fields go through one writer; another set of fields needs its own.
  if (!writer_ || columns_ != record_names_) {
    if (writer_) writer_->Finish();
    columns_ = record_names_;
    writer_ = database_.connection().InsertInto(table_, columns_);
  }
  writer_->Add(record_values_);
  fields_set_ = 0;
}

std::int64_t InfTable::Count() {
  platform::FailureScope scope(database_.Context("cannot count the records of Inf"));
  scope.context.statement_text = "select count(*) from " + InfNameAsSent(database_.connection());
  const auto count = database_.connection().Query(scope.context.statement_text, 1);
  if (!count->Next() || !count->Get(0).IsInteger()) throw platform::Failure("the count gave no whole number");
  return count->Get(0).AsInteger();
}

void InfTable::Close() {
  if (!open_) return;
  open_ = false;
  if (!writer_) return;
  const platform::FailureScope scope(database_.Context("cannot store the records of Inf"));
  writer_->Finish();
  writer_.reset();
}

}  // namespace dialer
