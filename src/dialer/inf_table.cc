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
  scope.context.statement_text = "select * from " + InfNameAsSent(database.connection()) + " where 1=0";
  InfColumns described{database.connection().Query(scope.context.statement_text, 1), std::nullopt};
  const std::vector<std::string>& names = described.columns->ColumnNames();
  const auto field = std::find(names.begin(), names.end(), name);
  if (field != names.end()) described.field = static_cast<std::size_t>(field - names.begin());
  return described;
}

}  // namespace

InfTable::InfTable(db::Database& database) : database_(database) {}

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
  const platform::FailureScope scope(database_.Context("cannot store a record in Inf"));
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

void InfTable::ReadField(std::string_view name, const std::function<void(const std::string& value)>& each) {
  platform::FailureScope scope(database_.Context("cannot read Inf back"));
  db::Connection& connection = database_.connection();
  scope.context.statement_text =
      fmt::format("select {} from {}", connection.QuotedName(std::string(name)), InfNameAsSent(connection));
  const auto rows = connection.Query(scope.context.statement_text, kReadBackRows);
  while (rows->Next()) each(rows->Get(0).AsText());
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
