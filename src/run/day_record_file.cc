/*
 * Keeps the working folder's day record and the history of days beside it in step. DayRecordFile
 * reads the record once and caches it. Each Write compares the cached record with the new one and,
 * when SameEntry says they differ, adds the old one to the history before the file is replaced.
 * RequireOwnRecord and ReadOwnDayRecord refuse a record that names another campaign.
 */
#include "run/day_record_file.h"

#include <utility>

#include <fmt/format.h>

#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/visible_text.h"
#include "run/day_history.h"
#include "run/exit_status.h"
#include "run/run_settings.h"

namespace run {

DayRecordFile::DayRecordFile(const std::filesystem::path& working_directory, std::string campaign,
                             std::function<void(const std::string&)> warn)
    : record_file_(working_directory / kDayRecordName),
      history_file_(working_directory / kHistoryName),
      campaign_(std::move(campaign)),
      warn_(std::move(warn)) {}

void RequireOwnRecord(const DayRecord& record, const std::string& campaign, const std::filesystem::path& file) {
  // An empty campaign, as in a record of a version before 3, passes for any settings; a record of
  // "A" read with the settings of "B" is refused.
  if (record.campaign.empty() || record.campaign == campaign) return;
  const std::string folder = platform::PathText(file.parent_path());
  throw RefusedInput(fmt::format(
      "{} is the working folder of the campaign {}, as its day record {} says, and these settings are the campaign "
      "{}'s: each campaign has a working folder of its own; run {} in its own, or {} here with its own settings",
      folder, platform::VisibleText(record.campaign), platform::PathText(file), platform::VisibleText(campaign),
      platform::VisibleText(campaign), platform::VisibleText(record.campaign)));
}

std::optional<DayRecord> ReadOwnDayRecord(const std::filesystem::path& file, const std::string& campaign) {
  std::optional<DayRecord> record = ReadDayRecord(file);
  if (record) RequireOwnRecord(*record, campaign, file);
  return record;
}

const std::optional<DayRecord>& DayRecordFile::Read() {
  // Later calls give the cache, which a Write has already updated, and do not read the file again.
  if (read_) return on_disk_;
  // A FIFO in the record's place would hold the start where it reads it.
  platform::RequireRegularFileOrNone(record_file_);
  on_disk_ = ReadOwnDayRecord(record_file_, campaign_);
  read_ = true;
  return on_disk_;
}

void DayRecordFile::Write(const DayRecord& record) {
  // With nothing cached (never read, or no file), nothing goes to the history. A failure of the
  // history only warns, and the record is written all the same.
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
