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
  record_.clear();
  columns_.clear();
  writer_.reset();
  open_ = true;
}

void InfTable::Append() {
  if (!open_) throw std::logic_error("Inf is not open");
  record_.clear();
}

void InfTable::SetField(std::string_view name, db::Value value) {
  const auto field = std::find_if(record_.begin(), record_.end(), [&](const auto& f) { return f.first == name; });
  if (field != record_.end()) {
    field->second = std::move(value);
  } else {
    record_.emplace_back(std::string(name), std::move(value));
  }
}

void InfTable::Post() {
  const platform::FailureScope scope(&storing_context_);
  // Records setting the same fields go through one writer; another set of fields needs its own.
  const bool same_fields =
      writer_ && std::equal(columns_.begin(), columns_.end(), record_.begin(), record_.end(),
                            [](const std::string& column, const auto& field) { return column == field.first; });
  if (!same_fields) {
    if (writer_) writer_->Finish();
    columns_.clear();
    for (const auto& field : record_) columns_.push_back(field.first);
    writer_ = database_.connection().InsertInto(table_, columns_);
  }
  row_.clear();
  for (auto& field : record_) row_.push_back(std::move(field.second));
  writer_->Add(row_);
  record_.clear();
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
