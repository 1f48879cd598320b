#pragma once
// Inf: the station's table of numbers to dial, filled record by record. Records are sent to the
// station's database in batches; Close() sends the rest.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"

namespace dialer {

// The fields the run sets in every record (the station's names).
inline constexpr const char* kDialFlagField = "Набор(Да/Нет)";
inline constexpr const char* kPhoneField = "Телефон1 (#)";
inline constexpr const char* kReserveField = "Резерв";
inline constexpr const char* kResultField = "Результат";

// Rows read back from Inf per round trip: few enough to keep the buffers small, enough that an
// 18000-row list takes under a hundred trips.
inline constexpr int kReadBackRows = 200;

class InfTable {
 public:
  explicit InfTable(db::Database& database);

  // The characters field `name` was declared to hold, as the station's database describes Inf;
  // nullopt when it does not tell or the field is not text.
  std::optional<std::size_t> FieldWidth(std::string_view name);
  // The type field `name` was declared with; fails when Inf has no such field.
  db::ColumnType FieldType(std::string_view name);

  // Starts appending records, to the table the store keeps as Inf.
  void Open();
  // A new record whose fields all keep the table's defaults until set.
  void Append();
  // Sets a field of the new record by name.
  void SetField(std::string_view name, db::Value value);
  // Stores the new record.
  void Post();
  // Sends every stored record.
  void Close();
  // Reads field `name` of every record the table holds, as text the way the station reads it (the
  // same driver, NULL as ""), in the store's order, and passes each to `each`: rows are streamed,
  // not held.
  void ReadField(std::string_view name, const std::function<void(const std::string& value)>& each);

 private:
  db::Database& database_;
  const platform::FailureContext storing_context_;  // of every Post(), made once
  std::string table_;  // as the inserts name it
  // The new record: the names and values of the fields set, the first fields_set_ of each.
  std::vector<std::string> record_names_;
  std::vector<db::Value> record_values_;
  std::size_t fields_set_ = 0;
  std::vector<std::string> columns_;  // the fields of the records the writer takes
  std::unique_ptr<db::RowWriter> writer_;
  bool open_ = false;
};

}  // namespace dialer
