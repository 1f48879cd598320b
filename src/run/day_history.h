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

namespace run {

inline constexpr const char* kHistoryName = "dailyfill.history";
inline constexpr int kHistoryDays = 400;

// A day's state as its record last stood: a line of the history.
struct HistoryEntry {
  std::string date;             // "15.12.2026"
  bool again = false;           // a --again top-up of the date
  std::string started;          // "2026-12-15 07:30:00"
  std::string fill_committed;   // when its rows were in the call list; "" if never
  std::string done;             // when it was done; "" if never
  std::optional<int> exit_status;
  std::string failed_at;        // the part it failed at, where it did not end done
  FillPath path = FillPath::kNotReached;
  FillRows rows_added;
  std::optional<std::int64_t> handed_over_rows;  // none: nothing handed over
  std::int64_t rows_left_out = 0;
  std::int64_t control_wait_ms = 0;
  std::string failure;

  static HistoryEntry Of(const DayRecord& record);
};

// The history's text, with its header lines.
std::string HistoryText(const std::vector<HistoryEntry>& entries);

// The entries of `text`, read from `file`; a line that cannot be read fails naming the file and
// the line.
std::vector<HistoryEntry> ParseHistory(std::string_view text, const std::filesystem::path& file);

// The history in `file`; none when it is missing.
std::vector<HistoryEntry> ReadHistory(const std::filesystem::path& file);

// Adds `record`'s final state to the history in `file` and drops the days older than
// kHistoryDays before it; the file holds the old history or the new one whole.
void AddToHistory(const std::filesystem::path& file, const DayRecord& record);

// What became of a day, as `history` and the metrics tell it.
enum class Outcome {
  kNone,          // a day that does not run, or a working day still ahead today
  kDone,          // done on its own date
  kFinishedLate,  // done by a start on a later date
  kNoControlMark, // its last start ended with exit 3
  kFailed,        // its last start failed (at which step, with which status)
  kMissed,        // a working day before today whose fill never committed: never started, or every
                  // start failed before the commit
  kBeforeHistory, // before the history's first entry: not counted
};

// One day as `history` shows it: its kind and, where the job ran that day, its entries.
struct DayOfHistory {
  KindOfDay kind;
  Outcome outcome = Outcome::kNone;
  std::vector<HistoryEntry> entries;  // its runs, the --again top-ups after the first
};

// The days from `today` back to `days` days before it, newest first, from the history, the
// current record (the newest state of its day) and the calendar.
std::vector<DayOfHistory> DaysOfHistory(const std::vector<HistoryEntry>& history,
                                        const std::optional<DayRecord>& record, const Calendar& calendar,
                                        const platform::LocalTime& today, int days);

// What the metrics and the start say of the working days around today: the last one done, the
// next one due, and the ones missed in the week before today.
struct WorkingDays {
  std::optional<platform::LocalTime> last_done;  // the date of the last working day done
  platform::LocalTime next_due;                   // the date of the first working day after it not done
  std::vector<KindOfDay> missed;                  // in the last 7 days before today, oldest first
};
WorkingDays ReviewWorkingDays(const std::vector<HistoryEntry>& history, const std::optional<DayRecord>& record,
                              const Calendar& calendar, const platform::LocalTime& today);

}  // namespace run
