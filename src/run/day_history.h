#pragma once
// The history of days: each day's final state, kept beside the day record in the working folder
// so that what happened on a given day, and which working days went by without their run, can be
// told long after the record moved on. A tab-separated text file, a line a day and oldest first,
// replaced whole like the day record; days further back than kHistoryDays are dropped.
//
// The history outlives damage and a clock set wrong. A line that cannot be read is left out of what
// is read, and set aside when the history is next written: the whole file kept beside it, the days
// that could be read carried over. A day dated after the start's own (a start under a clock set
// ahead wrote it) is kept apart: it drops no older day, and counts for no working day done.

#include <filesystem>
#include <functional>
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

// What a history file holds: the days of the lines that could be read, in the file's order, and
// each line that could not (cut short, binary, a field that holds no such value), as
// "<file>:<line>: <what is wrong>".
struct History {
  std::vector<DayRecord> entries;
  std::vector<std::string> unreadable;
};

// The history of `text`, read from `file`. A UTF-8 byte-order mark at its start is skipped; a
// header that names no date column is read as a line of this version's columns.
History ParseHistory(std::string_view text, const std::filesystem::path& file);

// The history in `file`; none when it is missing. A file larger than any history, or one that is
// no regular file, fails naming it.
History ReadHistory(const std::filesystem::path& file);

// Whether `entry` is dated after `today`.
bool DatedAfter(const DayRecord& entry, const platform::LocalTime& today);

// What a person is told of the `entries` dated after `today`, kept apart: "the history of days
// holds 1 day dated after today (01.06.2028) ..."; "" where none is.
std::string AfterTodayText(const std::vector<DayRecord>& entries, const platform::LocalTime& today);

// The name beside `file` under which a start on `today` keeps a history that could not be read
// whole: dailyfill.history.damaged-20261216, or with -2, -3, ... after it where that is taken.
std::filesystem::path SetAsideName(const std::filesystem::path& file, const platform::LocalTime& today);

// Adds `record`'s final state to the history in `file`, for a start on `today`; the file holds the
// old history or the new one whole. Days more than kHistoryDays before the newest one up to today
// are dropped. Where lines cannot be read (a file larger than any history: none can), the whole
// file is kept under SetAsideName and the new history holds the days that could be read. `warn`
// is told of that and of the days dated after today.
void AddToHistory(const std::filesystem::path& file, const DayRecord& record, const platform::LocalTime& today,
                  const std::function<void(const std::string&)>& warn);

// Adds the day of a start that failed before it could read or write the day record (settings or a
// calendar it could not read) to the history in `working_directory`, where that is a working folder
// (it has the run log) whose record holds another day: the day shows a start that failed, not a
// day nobody started. A history that cannot take it, or holds lines that cannot be read, is left
// as it is.
void NoteFailedStart(const std::filesystem::path& working_directory, const DayRecord& day);

// One day as `history` shows it: its kind and, where the job ran that day, its entries.
struct DayOfHistory {
  KindOfDay kind;
  Outcome outcome = Outcome::kNone;
  std::vector<DayRecord> entries;  // its runs, the --again top-ups after the first
};

// The days from `today` back to `days` days before it, newest first, from the history, the
// current record (the newest state of its day) and the calendar. What is dated after today is
// left out.
std::vector<DayOfHistory> DaysOfHistory(const std::vector<DayRecord>& history,
                                        const std::optional<DayRecord>& record, const Calendar& calendar,
                                        const platform::LocalTime& today, int days);

// What the metrics and the start say of the working days around today: the last one done, the
// next one due, and the ones missed in the week before today. What is dated after today is left
// out.
struct WorkingDays {
  std::optional<platform::LocalTime> last_done;  // the date of the last working day done
  platform::LocalTime next_due;                   // the date of the first working day after it not done
  std::vector<KindOfDay> missed;                  // in the last 7 days before today, oldest first
};
WorkingDays ReviewWorkingDays(const std::vector<DayRecord>& history, const std::optional<DayRecord>& record,
                              const Calendar& calendar, const platform::LocalTime& today);

}  // namespace run
