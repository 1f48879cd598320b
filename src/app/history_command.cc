/*
 * Implements the history subcommand. AddHistoryOptions registers a checked --days and a --json
 * flag. RunHistory reads the history file and the campaign's own day record from the working
 * folder, passes warnings to `warn`, builds the days with run::DaysOfHistory and gives them to one
 * of two printers. PrintHistory writes aligned columns, one line per run of a day.
 * PrintHistoryJson writes one JSON array that holds a runs array for each day. Both use the
 * helpers in the anonymous namespace for the texts they share.
 */
#include "app/history_command.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "app/json_text.h"
#include "platform/date_time_text.h"
#include "platform/path_text.h"
#include "platform/visible_text.h"
#include "run/day_record_file.h"
#include "run/day_record.h"
#include "run/fill_path.h"

namespace app {
namespace {

// The first three letters of the week day's name, a blank, then platform::DateText of the date.
std::string ShortDate(const platform::LocalTime& date) {
  return fmt::format("{} {}", std::string(platform::WeekDayName(date.week_day)).substr(0, 3), platform::DateText(date));
}

// "done at 07:31:02", "finished late on 16.12.2026", "failed at the hand-off (exit 1)".
std::string OutcomeText(const run::DayOfHistory& day) {
  // Only the day's first run decides the outcome text, and only its exit status gets appended;
  // with no run the suffix is empty.
  const run::DayRecord* entry = day.entries.empty() ? nullptr : &day.entries.front();
  const std::string status = entry && entry->exit_status ? fmt::format(" (exit {})", *entry->exit_status) : "";
  switch (day.outcome) {
    // Drops the first 11 characters of the recorded done time, which leaves the time of day as in
    // the example above.
    case run::Outcome::kDone: return fmt::format("done at {}{}", entry->done.substr(11), status);
    case run::Outcome::kFinishedLate: return fmt::format("finished late, {}{}", entry->done, status);
    case run::Outcome::kNoControlMark: return "no control mark (exit 3)";
    case run::Outcome::kFailed:
      return fmt::format("failed at {}{}",
                         entry->failed_at.empty() ? "an unknown step" : platform::EscapedText(entry->failed_at), status);
    case run::Outcome::kMissed: return entry ? "missed: its fill never committed" : "missed: never started";
    // Days before the history and days with no outcome get a text only when their kind runs; other
    // days stay blank.
    case run::Outcome::kBeforeHistory: return day.kind.Runs() ? "(before the history)" : "";
    case run::Outcome::kNone: return day.kind.Runs() && !entry ? "not run yet" : "";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

// Fixed snake_case identifiers for the JSON output. They do not depend on the display texts of
// OutcomeText.
std::string_view OutcomeName(run::Outcome outcome) {
  switch (outcome) {
    case run::Outcome::kNone: return "none";
    case run::Outcome::kDone: return "done";
    case run::Outcome::kFinishedLate: return "finished_late";
    case run::Outcome::kNoControlMark: return "no_control_mark";
    case run::Outcome::kFailed: return "failed";
    case run::Outcome::kMissed: return "missed";
    case run::Outcome::kBeforeHistory: return "before_history";
  }
  return "";
}

// A count that is absent counts as zero: 120 at month start, none from the previous list and 30
// from the full list give 150.
std::int64_t Added(const run::FillRows& rows) {
  return rows.month_start.value_or(0) + rows.previous_list.value_or(0) + rows.full_list.value_or(0);
}

// A run without a hand-off left no rows out.
std::int64_t RowsLeftOut(const run::DayRecord& entry) { return entry.hand_off ? entry.hand_off->rows_left_out : 0; }

// Milliseconds as seconds with one decimal: 2340 gives "2.3 s".
std::string Wait(std::int64_t milliseconds) {
  return fmt::format("{:.1f} s", static_cast<double>(milliseconds) / 1000.0);
}

}  // namespace

void AddHistoryOptions(CLI::App& history, HistoryOptions& options) {
  // The upper bound of --days: the days the history keeps plus a year.
  const int most = run::kHistoryDays + 365;
  // Decimal digits alone: CLI11 would read 0x10 as 16 and 010 as 8.
  const CLI::Validator days(
      [most](const std::string& text) -> std::string {
        // A leading zero is refused, so "0" and "010" fail, and the digits-only rule refuses a
        // sign. Together these enforce the lower bound of 1.
        const bool decimal = !text.empty() && text.front() != '0' &&
                             std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        int number = 0;
        // from_chars reports out of range for a digit string beyond int, so a value that is too
        // long is refused instead of wrapping.
        const bool fits = std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc();
        if (decimal && fits && number <= most) return "";
        // The given text is echoed through VisibleText, so whatever was typed shows only as
        // visible characters.
        return fmt::format("{} is no number of days: give one from 1 to {} in decimal digits",
                           platform::VisibleText(text), most);
      },
      fmt::format("INT in [1 - {}]", most));
  // When --days is not given, options.days keeps its default of 31.
  history.add_option("--days", options.days, "how many days back from today, today included (default 31)")
      ->check(days);
  history.add_flag("--json", options.json, "one JSON array, newest day first");
}

void RunHistory(const HistoryOptions& options, const run::RunSettings& settings,
                const std::filesystem::path& working_directory, const platform::LocalTime& today, std::ostream& out,
                const std::function<void(const std::string&)>& warn) {
  const std::filesystem::path file = working_directory / run::kHistoryName;
  const run::History history = run::ReadHistory(file);
  // The warning's wording follows the count: singular or plural. Only the first unreadable line is
  // quoted, and ", ..." marks any further ones.
  if (!history.unreadable.empty()) {
    warn(fmt::format("{} of the history of days {} cannot be read and {} left out ({}{}): the next run that adds a day "
                     "to it sets {} aside, keeping the whole file beside it",
                     history.unreadable.size() == 1 ? "a line" : std::to_string(history.unreadable.size()) + " lines",
                     platform::PathText(file), history.unreadable.size() == 1 ? "is" : "are", history.unreadable.front(),
                     history.unreadable.size() > 1 ? ", ..." : "", history.unreadable.size() == 1 ? "it" : "them"));
  }
  // An empty text means no day is dated after today, and then nothing is warned.
  if (const std::string after = run::AfterTodayText(history.entries, today); !after.empty()) warn(after);
  // The day record is optional: a folder without one for this campaign still lists its days from
  // the history.
  const std::optional<run::DayRecord> record =
      run::ReadOwnDayRecord(working_directory / run::kDayRecordName, settings.campaign_name);
  const std::vector<run::DayOfHistory> days =
      run::DaysOfHistory(history.entries, record, settings.calendar.listed, today, options.days);
  options.json ? PrintHistoryJson(days, out) : PrintHistory(days, out);
}

void PrintHistory(const std::vector<run::DayOfHistory>& days, std::ostream& out) {
  // The kind and outcome columns are as wide as their widest text, at least as wide as ever: a
  // calendar's name of any length keeps the columns after it in line.
  std::size_t kind_width = 28;
  // Starting widths are minimums. The loop below only widens them.
  std::size_t outcome_width = 40;
  for (const run::DayOfHistory& day : days) {
    // The added 2 keeps two blanks between the widest text and the next column. Days without runs
    // are left out of the outcome width, since their outcome ends the line unpadded.
    kind_width = std::max(kind_width, platform::DisplayWidth(platform::EscapedText(run::KindText(day.kind))) + 2);
    if (!day.entries.empty()) outcome_width = std::max(outcome_width, platform::DisplayWidth(OutcomeText(day)) + 2);
  }
  // The header uses the same field widths as the run lines so the columns line up.
  out << fmt::format("{:<16}{}{}{:<14}{:>7}{:>13}{:>10}{:>9}\n", "day", platform::Padded("kind", kind_width),
                     platform::Padded("outcome", outcome_width), "path", "added", "handed over", "left out", "wait");
  for (const run::DayOfHistory& day : days) {
    const std::string kind = platform::EscapedText(run::KindText(day.kind));
    // A day with no runs gets a short line: date, kind and outcome, no figures.
    if (day.entries.empty()) {
      out << fmt::format("{:<16}{}{}\n", ShortDate(day.kind.date), platform::Padded(kind, kind_width), OutcomeText(day));
      continue;
    }
    for (std::size_t i = 0; i < day.entries.size(); ++i) {
      const run::DayRecord& entry = day.entries[i];
      // Only a day's first run shows the date, kind and outcome. Each further run of the same day
      // is labelled "--again top-up" with blank date and kind cells.
      const std::string outcome = i == 0 ? OutcomeText(day) : "--again top-up";
      // The plan name is cut to 13 characters so the 14-wide column keeps a blank after it.
      // "handed over" shows "-" when there was no hand-off.
      out << fmt::format("{:<16}{}{}{:<14}{:>7}{:>13}{:>10}{:>9}\n", i == 0 ? ShortDate(day.kind.date) : "",
                         platform::Padded(i == 0 ? kind : "", kind_width), platform::Padded(outcome, outcome_width),
                         run::NamesOf(entry.decision.path).plan.substr(0, 13), Added(entry.rows_added),
                         entry.hand_off ? std::to_string(entry.hand_off->rows) : "-", RowsLeftOut(entry),
                         Wait(entry.control_wait_ms));
      // A run that is not done shows its failure on a line of its own below it, under the kind
      // column.
      if (!entry.failure.empty() && !entry.Done()) {
        out << fmt::format("{:<16}{}\n", "", platform::EscapedText(entry.failure));
      }
    }
  }
}

void PrintHistoryJson(const std::vector<run::DayOfHistory>& days, std::ostream& out) {
  // The JSON is assembled by hand: `first` decides whether a "," goes before a day, and each day
  // starts on a new line.
  out << "[";
  bool first = true;
  for (const run::DayOfHistory& day : days) {
    const platform::LocalTime& date = day.kind.date;
    std::string runs;
    for (const run::DayRecord& entry : day.entries) {
      // Runs are joined with ", " by checking whether `runs` is still empty. "{{" and "}}" are
      // fmt's escapes for literal braces. L takes the previous-list count and S the full-list
      // count. The control wait is given in seconds with three decimals, so 1250 ms gives 1.250.
      runs += fmt::format(
          "{}{{\"again\": {}, \"started\": {}, \"done\": {}, \"exit_status\": {}, \"failed_at\": {}, \"path\": \"{}\", "
          "\"add\": {{\"L\": {}, \"S\": {}, \"month_start\": {}}}, \"handed_over\": {}, \"rows_left_out\": {}, "
          "\"control_wait_seconds\": {:.3f}, \"failure\": {}}}",
          runs.empty() ? "" : ", ", entry.again, JsonStringOrNull(entry.started), JsonStringOrNull(entry.done),
          entry.exit_status ? std::to_string(*entry.exit_status) : "null", JsonStringOrNull(entry.failed_at),
          run::NamesOf(entry.decision.path).json, entry.rows_added.previous_list.value_or(0), entry.rows_added.full_list.value_or(0),
          entry.rows_added.month_start.value_or(0),
          entry.hand_off ? std::to_string(entry.hand_off->rows) : "null", RowsLeftOut(entry),
          static_cast<double>(entry.control_wait_ms) / 1000.0, JsonStringOrNull(entry.failure));
    }
    // Month and day are zero-padded, so month 3 and day 7 give "03" and "07". Empty texts become
    // null through JsonStringOrNull.
    out << fmt::format("{}\n{{\"date\": \"{:04}-{:02}-{:02}\", \"week_day\": \"{}\", \"kind\": \"{}\", \"kind_name\": {}, "
                       "\"outcome\": \"{}\", \"runs\": [{}]}}",
                       first ? "" : ",", date.year, date.month, date.day, platform::WeekDayName(date.week_day),
                       run::KindName(day.kind.kind), JsonStringOrNull(day.kind.name), OutcomeName(day.outcome), runs);
    first = false;
  }
  // With no days at all the output is "[", a line break, "]" and a line break, which is still a
  // valid empty array.
  out << "\n]\n";
}

}  // namespace app
