#include "run/day_record_file.h"

#include <utility>

#include "platform/regular_file.h"
#include "run/day_history.h"
#include "run/run_settings.h"

namespace run {

DayRecordFile::DayRecordFile(const std::filesystem::path& working_directory, std::function<void(const std::string&)> warn)
    : record_file_(working_directory / kDayRecordName),
      history_file_(working_directory / kHistoryName),
      warn_(std::move(warn)) {}

const std::optional<DayRecord>& DayRecordFile::Read() {
  if (read_) return on_disk_;
  // A FIFO in the record's place would hold the start where it reads it.
  platform::RequireRegularFileOrNone(record_file_);
  on_disk_ = ReadDayRecord(record_file_);
  read_ = true;
  return on_disk_;
}

void DayRecordFile::Write(const DayRecord& record) {
  if (on_disk_ && !SameEntry(*on_disk_, record)) {
    try {
      // The record that replaces another is of the day this start is on: the history is kept from
      // its date, whatever the day replaced says.
      AddToHistory(history_file_, *on_disk_, record.decision.day.date, warn_ ? warn_ : [](const std::string&) {});
    } catch (const std::exception& failure) {
      if (warn_) warn_("the day " + on_disk_->date + " is not added to the history of days: " + failure.what());
    }
  }
  WriteDayRecord(record_file_, record);
  on_disk_ = record;
  read_ = true;
  written_ = true;
}

}  // namespace run
