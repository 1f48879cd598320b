/*
 * Holds one day's record in memory and writes the whole of it through the record file at each
 * step. Most setters change a few fields and save at once; Begin, TakeUp, Waited, HandOffNotMade
 * and NothingDue only change the record, which reaches the disk with the next saving step. End is
 * the only setter of a success status: it sets ended_ and takes the exit status from the left-out
 * count of the recorded hand-off. StartFailed records a start's failure only on a day begun and
 * not yet done.
 */
#include "run/day.h"

#include <fmt/format.h>

#include "run/exit_status.h"

namespace run {

// End builds this message when the left-out count passes the limit, for example 7 rows left out
// where max_left_out is 5.
std::string LeftOutFailure(std::int64_t rows_left_out, std::int64_t max_left_out) {
  return fmt::format("{} rows were left out of the hand-off to the station, more than max_left_out ({}) of [station] "
                     "allows",
                     rows_left_out, max_left_out);
}

// The left-out rows arrive as a list, so only their count is kept, as a signed 64-bit figure like
// the others.
HandOffFigures HandOffFiguresOf(const dialer::ExportResult& result) {
  return {result.rows_handed_over, result.row_count, result.file_size, result.passes,
          static_cast<std::int64_t>(result.rows_left_out.size())};
}

Day::Day(DayRecordFile& file, std::int64_t max_left_out) : file_(file), max_left_out_(max_left_out) {}

// Matches on date, start time and the again flag only, not the whole record; a file that holds no
// record never matches.
bool Day::Recorded() const {
  const std::optional<DayRecord>& on_disk = file_.OnDisk();
  return on_disk && on_disk->date == record_.date && on_disk->started == record_.started &&
         on_disk->again == record_.again;
}

void Day::Begin(const std::string& campaign, const std::string& date, const KindOfDay& kind, bool again,
                const platform::LocalTime& started) {
  // Starts from an empty record so that no field of an earlier day carries over; nothing is saved
  // until the next saving step.
  record_ = DayRecord{};
  record_.campaign = campaign;
  record_.date = date;
  record_.decision.day = kind;
  record_.again = again;
  record_.started = RecordTime(started);
}

void Day::TakeUp(const DayRecord& recorded, const std::string& campaign) {
  record_ = recorded;
  // A record of a version that named no campaign becomes this campaign's.
  if (record_.campaign.empty()) record_.campaign = campaign;
  // A record left in an uncertain hand-off keeps its older version and is marked as written, so
  // the next export allows for a file already in the folder; any other record takes this version.
  if (StateOf(record_) == DayState::kHandOffUncertain) {
    // An older version's hand-off may have renamed its file into the folder already.
    record_.station_file_written = true;
  } else {
    record_.version = DayRecord::kVersion;
  }
  // A finished day keeps its outcome; an unfinished one loses what the last start said of its
  // failure, so a new failure or End sets it afresh.
  if (!record_.Done()) {
    record_.exit_status.reset();
    record_.failed_at.clear();
    record_.failure.clear();
  }
}

// Not saved here: the figures go to disk with whichever step saves next.
void Day::Waited(int tries, std::int64_t waited_ms) {
  record_.control_tries = tries;
  record_.control_wait_ms = waited_ms;
}

void Day::FlagRead(const std::string& flag, const std::string& station_file) {
  record_.flag_read = flag;
  record_.station_file = station_file;
  Save();
}

void Day::FillSent(std::int64_t list_before, const FillRows& rows, const platform::LocalTime& moment) {
  record_.list_before = list_before;
  record_.rows_added = rows;
  // Recorded before the commit: a start after a stop in between compares the call list with it.
  record_.fill_sent = RecordTime(moment);
  Save();
}

void Day::FillCommitted(const platform::LocalTime& moment) {
  record_.fill_committed = RecordTime(moment);
  Save();
}

// The moment the commit was sent stands as its commit time.
void Day::SentFillCommitted() {
  record_.fill_committed = record_.fill_sent;
  Save();
}

void Day::SentFillNotCommitted() {
  record_.fill_sent.clear();
  record_.list_before.reset();
  record_.rows_added = {};
  Save();
}

// Clears the figures of any earlier pass, so a hand-off that stops before HandOffWritten leaves
// none behind.
void Day::HandOffBegun(const platform::LocalTime& moment) {
  record_.version = DayRecord::kVersion;
  record_.handing_over = RecordTime(moment);
  record_.hand_off.reset();
  Save();
}

void Day::HandOffWritten(const HandOffFigures& figures) {
  record_.hand_off = figures;
  record_.station_file_written = true;
  Save();
}

// The renamed file does not exist yet, so the flag is cleared and the export under the new name
// does not expect its file in the folder.
void Day::StationFileRenamed(const std::string& station_file) {
  record_.station_file = station_file;
  record_.station_file_written = false;
  Save();
}

void Day::HandedOver(const platform::LocalTime& moment) {
  record_.handed_over = RecordTime(moment);
  Save();
}

// Takes the moment the hand-off began as its end.
void Day::HandOffAdopted() {
  record_.version = DayRecord::kVersion;
  record_.handed_over = record_.handing_over;
  Save();
}

// Saves nothing: HandOffNotRenamed and other callers save with their own step.
void Day::HandOffNotMade() {
  record_.version = DayRecord::kVersion;
  record_.handing_over.clear();
  record_.hand_off.reset();
}

void Day::HandOffNotRenamed() {
  HandOffNotMade();
  Save();
}

// Not saved here; End, which follows, writes it.
void Day::NothingDue(const platform::LocalTime& moment) { record_.handed_over = RecordTime(moment); }

void Day::SwitchDecided(const DayDecision& decision, const platform::LocalTime& moment) {
  record_.decision = decision;
  record_.switch_decided = RecordTime(moment);
  Save();
}

void Day::SwitchFinished(const platform::LocalTime& moment) {
  record_.switch_finished = RecordTime(moment);
  Save();
}

void Day::Exported(const platform::LocalTime& moment, const std::string& file) {
  record_.exported = RecordTime(moment);
  record_.exported_file = file;
  Save();
}

void Day::End(const platform::LocalTime& moment) {
  ended_ = true;
  record_.done = RecordTime(moment);
  // The day ends by its hand-off, whoever made it.
  const std::int64_t left_out = record_.hand_off ? record_.hand_off->rows_left_out : 0;
  record_.exit_status = kRunSucceeded;
  record_.failed_at.clear();
  record_.failure.clear();
  // With max_left_out 5, five rows left out still succeed and six fail.
  if (left_out > max_left_out_) {
    record_.exit_status = kRunFailed;
    record_.failed_at = PartName(RunStep::kEnd);
    record_.failure = LeftOutFailure(left_out, max_left_out_);
  }
  Save();
}

// Empty for a day not yet done and for one that ended with success.
std::string Day::Failure() const { return record_.Done() && record_.exit_status != kRunSucceeded ? record_.failure : ""; }

void Day::StartFailed(RunStep step, int exit_status, const std::string& failure) {
  // A day never begun has an empty date and nothing to record; a finished day keeps the outcome
  // End gave it.
  if (record_.Done() || record_.date.empty()) return;
  record_.exit_status = exit_status;
  record_.failed_at = PartName(step);
  record_.failure = failure;
  Save();
}

// Each save writes the whole record, not only the fields the step changed.
void Day::Save() { file_.Write(record_); }

}  // namespace run
