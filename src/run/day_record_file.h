#pragma once
// DayRecordFile: the working folder's day record as a file, and the history of days beside it. It knows
// which record the file holds, so that a record of another day (or another top-up of a day) is
// added to the history before it is replaced: each day's final state reaches the history once,
// however many starts it took.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "run/day_record.h"

namespace run {

class DayRecordFile {
 public:
  // The record of `campaign`'s working folder; `warn` is told when the history cannot take a day:
  // the record is written all the same.
  DayRecordFile(const std::filesystem::path& working_directory, std::string campaign,
                std::function<void(const std::string&)> warn);

  // The record the file holds, read once (later calls give what it holds since); nullopt for none.
  // Fails (platform::Failure) on a record that cannot be trusted, naming the file, and
  // (RefusedInput) on one of another campaign's.
  const std::optional<DayRecord>& Read();
  // What the file holds as far as this start knows, without reading it.
  const std::optional<DayRecord>& OnDisk() const { return on_disk_; }
  // Whether this start wrote the record.
  bool Written() const { return written_; }

  // Replaces the record with `record`; the one it replaces, where it is of another day or another
  // top-up, goes to the history first.
  void Write(const DayRecord& record);

  const std::filesystem::path& record_file() const { return record_file_; }
  const std::filesystem::path& history_file() const { return history_file_; }

 private:
  std::filesystem::path record_file_;
  std::filesystem::path history_file_;
  std::string campaign_;
  std::function<void(const std::string&)> warn_;
  bool read_ = false;
  bool written_ = false;
  std::optional<DayRecord> on_disk_;
};

// Fails (RefusedInput) unless `record`, read from `file`, is of `campaign`'s working folder (or of
// an older version, which names none): a start with another campaign's settings there would take
// that campaign's day for its own.
void RequireOwnRecord(const DayRecord& record, const std::string& campaign, const std::filesystem::path& file);

// The record in `file`, as ReadDayRecord reads it, required to be `campaign`'s.
std::optional<DayRecord> ReadOwnDayRecord(const std::filesystem::path& file, const std::string& campaign);

}  // namespace run
