#pragma once
// The history of days: each day's final state, kept beside the day record in the working folder
// so that what happened on a given day, and which working days went by without their run, can be
// told long after the record moved on. A tab-separated text file, a line a day and oldest first,
// replaced whole like the day record; days further back than kHistoryDays before the newest are
// dropped.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "run/calendar.h"
#include "run/day_kind.h"
#include "run/day_record.h"
#include "run/day_state.h"

namespace run {

inline constexpr const char* kHistoryName = "dailyfill.history";
inline constexpr int kHistoryDays = 400;

// A line of the history is a day's record as it last stood, in part: the fields the columns hold.

// Whether `a` and `b` are the same line of the history: the same date and kind, and of a --again
// top-up the same start. A day's line is replaced, never added twice, however often it is written.
bool SameEntry(const DayRecord& a, const DayRecord& b);

// The history's text, with its header lines.
std::string HistoryText(const std::vector<DayRecord>& entries);

// The entries of `text`, read from `file`; a line that cannot be read fails naming the file and
// the line.
std::vector<DayRecord> ParseHistory(std::string_view text, const std::filesystem::path& file);

// The history in `file`; none when it is missing.
std::vector<DayRecord> ReadHistory(const std::filesystem::path& file);

// Adds `record`'s final state to the history in `file` and drops the days older than
// kHistoryDays before it; the file holds the old history or the new one whole.
void AddToHistory(const std::filesystem::path& file, const DayRecord& record);

// Adds the day of a start that failed before it could read or write the day record (settings or a
// calendar it could not read) to the history in `working_directory`, where that is a working folder
// (it has the run log) whose record holds another day: the day shows a start that failed, not a
// day nobody started. A history that cannot take it is left as it is.
void NoteFailedStart(const std::filesystem::path& working_directory, const DayRecord& day);

// One day as `history` shows it: its kind and, where the job ran that day, its entries.
struct DayOfHistory {
  KindOfDay kind;
  Outcome outcome = Outcome::kNone;
  std::vector<DayRecord> entries;  // its runs, the --again top-ups after the first
};

// The days from `today` back to `days` days before it, newest first, from the history, the
// current record (the newest state of its day) and the calendar.
std::vector<DayOfHistory> DaysOfHistory(const std::vector<DayRecord>& history,
                                        const std::optional<DayRecord>& record, const Calendar& calendar,
                                        const platform::LocalTime& today, int days);

// What the metrics and the start say of the working days around today: the last one done, the
// next one due, and the ones missed in the week before today.
struct WorkingDays {
  std::optional<platform::LocalTime> last_done;  // the date of the last working day done
  platform::LocalTime next_due;                   // the date of the first working day after it not done
  std::vector<KindOfDay> missed;                  // in the last 7 days before today, oldest first
};
WorkingDays ReviewWorkingDays(const std::vector<DayRecord>& history, const std::optional<DayRecord>& record,
                              const Calendar& calendar, const platform::LocalTime& today);

}  // namespace run
