/*
 * Settles what a partway day's record cannot tell by itself, then replays the steps it still owes
 * through the DayStatements interface. SettleSentFill decides from the call list's row count
 * whether a sent commit went through. SettleBegunHandOff decides from the station folder whether a
 * begun hand-off is made again or adopted. Each settling method records its verdict on the Day.
 * FinishCommittedDay and FinishDecidedSwitch then read the day's record to skip what is already
 * done. Notices go to the run's output only when one was given.
 */
#include "run/day_resume.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "dialer/call_list_export.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/temporary_file.h"
#include "run/day_decision.h"

namespace run {

DayResume::DayResume(DayStatements& statements, platform::Clock& clock, RunOutput* output,
                     std::filesystem::path station_folder)
    : statements_(statements), clock_(clock), output_(output), station_folder_(std::move(station_folder)) {}

// With a null output the notice is dropped, never an error.
void DayResume::Notice(const std::string& text) {
  if (output_ != nullptr) output_->Notice(text);
}

// The record keeps the station file name as UTF-8 text; it is turned into a path and placed under
// the station folder.
std::filesystem::path DayResume::StationFileOf(const DayRecord& record) const {
  return station_folder_ / platform::PathFromUtf8(record.station_file);
}

bool DayResume::SettleSentFill(Day& day, bool today) {
  const DayRecord& record = day.record();
  const std::int64_t count = statements_.CountCallList();
  const FillRows& rows = record.rows_added;
  // Starts at 0 and sums whichever fill counts were recorded. Example: a month start with
  // month_start = 120 and list_before = 5000 expects a list of 5120.
  std::optional<std::int64_t> added = 0;
  for (const auto& inserted : {rows.month_start, rows.previous_list, rows.full_list}) {
    if (inserted) *added += *inserted;
  }
  // A month start needs only its own count. Every other path needs both previous_list and
  // full_list, or the sum is treated as unknown.
  const bool rows_known = record.decision.path == FillPath::kMonthStart ? rows.month_start.has_value()
                                                                         : rows.previous_list && rows.full_list;
  if (!rows_known) added.reset();
  const std::int64_t before = record.list_before.value_or(-1);
  // Checked before the unchanged case, so a fill that added 0 rows (count equal to before) counts
  // as committed.
  if (added && count == before + *added) {
    Notice(fmt::format("the fill of {} sent its commit at {} and the run stopped before recording it: the call list "
                       "holds its {} rows, so it committed",
                       record.date, record.fill_sent, *added));
    day.SentFillCommitted();
    return true;
  }
  // The notice is given only for today, because only today's uncommitted fill is made again. The
  // day's record is reset either way.
  if (count == before) {
    if (today) {
      Notice(fmt::format("the fill of {} sent its commit at {} and the run stopped before recording it: the call "
                         "list holds {} rows as before the fill, so it did not commit and is made again",
                         record.date, record.fill_sent, count));
    }
    day.SentFillNotCommitted();
    return false;
  }
  // Any other count, or a changed count with unknown rows, proves nothing. The message names the
  // rows to inspect and the record line to add or remove by hand.
  throw platform::Failure(fmt::format(
      "the run for {} sent its fill's commit at {} and stopped before recording whether it committed, and the call "
      "list tells neither: lst_obz_cur_mnt holds {} rows, {} before the fill and {} had it committed. Look at the "
      "rows of lst_obz_cur_mnt with date_cr on {}: if the day's rows are there, put the line \"fill_committed = {}\" "
      "into {}; if they are not, remove its line fill_sent; then start dailyfill again: it finishes the day",
      record.date, record.fill_sent, count, before, added ? fmt::format("{}", before + *added) : std::string("unknown"),
      record.date, record.fill_sent, platform::PathText(std::filesystem::path(kDayRecordName))));
}

void DayResume::SettleBegunHandOff(Day& day) {
  const DayState state = day.State();
  // Only the three begun states reach the folder checks; any other state leaves the day untouched.
  if (!HandOffBegun(state)) return;
  const DayRecord& record = day.record();
  const std::filesystem::path file = StationFileOf(record);
  // The file is written under a temporary name, then renamed: while that name is there, the
  // station never saw this hand-off's file.
  const bool never_renamed = platform::HasTemporaryFileFor(file);
  // In kHandOffBegun no figures were recorded, so the rename never came. In any state, a leftover
  // temporary file also means the rename never happened.
  if (state == DayState::kHandOffBegun || never_renamed) {
    day.HandOffNotMade();
    return;
  }
  if (state == DayState::kHandOffWritten) {
    // The figures were recorded before the rename, so its file reached the folder (the station
    // may have taken it since): the hand-off was made, unless its figures called for another pass.
    const HandOffFigures& figures = *record.hand_off;
    // A renamed file whose figures still call for another export pass, with passes left below the
    // limit, is redone rather than adopted.
    if (dialer::NeedsAnotherPass(record.decision.day.rules.repeat, figures.file_bytes, figures.call_list_rows) &&
        figures.passes < dialer::kMaxExportPasses) {
      day.HandOffNotMade();
      return;
    }
    Notice(fmt::format("the hand-off of {} renamed {} into the station folder before the run stopped: it is recorded "
                       "as made, not made again",
                       record.date, platform::PathText(file)));
    day.HandOffAdopted();
    return;
  }
  // An older version recorded no figures before the rename: only the file itself tells.
  std::error_code error;
  // The error_code overload makes an unreadable folder count as the file being absent instead of
  // throwing.
  if (std::filesystem::is_regular_file(file, error)) {
    Notice(fmt::format("the hand-off of {} wrote {} before the run stopped: it is recorded as made, not made again",
                       record.date, platform::PathText(file)));
    day.HandOffAdopted();
    return;
  }
  throw platform::Failure(fmt::format(
      "the hand-off of {} began at {} under an older version of dailyfill and the run stopped before recording its "
      "end, and the station folder tells neither way: {} is not there, nor a temporary file of it. The station may "
      "have taken the file (stations often move or delete a file once read), or the hand-off never wrote it. Ask the "
      "station whether it got the list of {}: if it did, put the line \"handed_over = {}\" into {}; if it did not, "
      "remove its line handing_over; then start dailyfill again: it finishes the day",
      record.date, record.handing_over, platform::PathText(file), record.date, record.handing_over, kDayRecordName));
}

// Runs in the run's order: the 10th's flag reset, then the hand-off unless handed_over is
// recorded, then a first pass's switch decision unless already taken.
void DayResume::FinishCommittedDay(Day& day) {
  // The reset on the 10th is written before the fill: written again, in case the run stopped before it.
  if (day.record().decision.reset_flag) statements_.ReplaceFlag(kFirstPassFlag);
  if (day.record().handed_over.empty()) statements_.HandOver(day);
  if (day.record().decision.path == FillPath::kFirstPass && day.record().switch_decided.empty()) {
    statements_.DecideTheSwitch(day);
  }
}

void DayResume::FinishDecidedSwitch(Day& day) {
  // The flag is written before the purge, and the finish is recorded only after both succeed. A
  // failure in either leaves the switch decided, so it is retried.
  statements_.ReplaceFlag(kSecondPassFlag);
  statements_.Purge();
  day.SwitchFinished(clock_.Now());
  Notice(fmt::format("the switch to the second pass that the run for {} decided at {} is finished: Flag.txt says "
                     "\"1\" and the 'L' completions are purged",
                     day.record().date, day.record().switch_decided));
  // The day's hand-off came before its switch: with the switch finished, the day is done.
  if (!day.record().handed_over.empty() && !day.record().Done()) day.End(clock_.Now());
}

}  // namespace run
