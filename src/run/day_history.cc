#include "run/day_history.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "platform/date_time_text.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/text_file.h"
#include "platform/text_lines.h"
#include "run/day_state.h"
#include "run/run_settings.h"

namespace run {
namespace {

// The history of a few hundred days is tens of kilobytes; anything this large is no history.
constexpr std::size_t kLargestHistory = 16 * 1024 * 1024;

// A history that cannot be trusted: the line and what is wrong with it.
struct HistoryError {
  std::string what;
};

std::int64_t Number(std::string_view value) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size()) {
    throw HistoryError{fmt::format("{} is not a whole number", value)};
  }
  return number;
}

std::optional<std::int64_t> OptionalNumber(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return Number(value);
}

std::string Written(const std::optional<std::int64_t>& number) { return number ? std::to_string(*number) : ""; }

// A field's text: a tab or a line break in it would split the line.
std::string OneField(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// A figure of the hand-off, read into it.
HandOffFigures& HandOff(DayRecord& r) {
  if (!r.hand_off) r.hand_off.emplace();
  return *r.hand_off;
}

// Each column with how it is written from a record and read into one; the same list orders the line.
struct Column {
  const char* name;
  std::function<std::string(const DayRecord&)> write;
  std::function<void(DayRecord&, std::string_view)> read;
};

// A text column that names a record's field.
Column TextColumn(const char* name, std::string DayRecord::*member) {
  return {name, [member](const DayRecord& r) { return r.*member; },
          [member](DayRecord& r, std::string_view v) { r.*member = std::string(v); }};
}

// A moment of the record ("2026-12-15 07:30:01"), or empty: what a day's outcome is told from.
std::string Moment(std::string_view value) {
  if (!value.empty() && !IsRecordTime(value)) {
    throw HistoryError{fmt::format("{} is no time of the form YYYY-MM-DD HH:MM:SS", value)};
  }
  return std::string(value);
}

Column TimeColumn(const char* name, std::string DayRecord::*member) {
  return {name, [member](const DayRecord& r) { return r.*member; },
          [member](DayRecord& r, std::string_view v) { r.*member = Moment(v); }};
}

const std::vector<Column>& Columns() {
  static const std::vector<Column> columns = {
      {"date", [](const DayRecord& r) { return r.date; },
       [](DayRecord& r, std::string_view v) {
         if (!platform::ParseDateText(v)) throw HistoryError{fmt::format("{} is no date", v)};
         r.date = v;
       }},
      {"again", [](const DayRecord& r) { return std::string(r.again ? "yes" : "no"); },
       [](DayRecord& r, std::string_view v) {
         if (v != "yes" && v != "no") throw HistoryError{fmt::format("{} is neither yes nor no", v)};
         r.again = v == "yes";
       }},
      TimeColumn("started", &DayRecord::started),
      // Only a fill that committed: a commit sent and never confirmed is none.
      {"fill_committed",
       [](const DayRecord& r) { return FillCommitted(StateOf(r)) || r.Done() ? r.fill_committed : std::string(); },
       [](DayRecord& r, std::string_view v) { r.fill_committed = Moment(v); }},
      TimeColumn("done", &DayRecord::done),
      {"exit_status", [](const DayRecord& r) { return r.exit_status ? std::to_string(*r.exit_status) : ""; },
       [](DayRecord& r, std::string_view v) {
         if (const auto status = OptionalNumber(v)) r.exit_status = static_cast<int>(*status);
       }},
      TextColumn("failed_at", &DayRecord::failed_at),
      {"path", [](const DayRecord& r) { return std::string(NamesOf(r.decision.path).record); },
       [](DayRecord& r, std::string_view v) {
         const std::optional<FillPath> path = PathOfRecordName(v);
         if (!path) throw HistoryError{fmt::format("{} is no path of the fill", v)};
         r.decision.path = *path;
       }},
      {"rows_l", [](const DayRecord& r) { return Written(r.rows_added.previous_list); },
       [](DayRecord& r, std::string_view v) { r.rows_added.previous_list = OptionalNumber(v); }},
      {"rows_s", [](const DayRecord& r) { return Written(r.rows_added.full_list); },
       [](DayRecord& r, std::string_view v) { r.rows_added.full_list = OptionalNumber(v); }},
      {"rows_month_start", [](const DayRecord& r) { return Written(r.rows_added.month_start); },
       [](DayRecord& r, std::string_view v) { r.rows_added.month_start = OptionalNumber(v); }},
      // The rows handed over; empty where nothing was.
      {"handed_over", [](const DayRecord& r) { return r.hand_off ? std::to_string(r.hand_off->rows) : ""; },
       [](DayRecord& r, std::string_view v) {
         if (const auto rows = OptionalNumber(v)) HandOff(r).rows = *rows;
       }},
      {"rows_left_out", [](const DayRecord& r) { return std::to_string(r.hand_off ? r.hand_off->rows_left_out : 0); },
       [](DayRecord& r, std::string_view v) {
         if (const std::int64_t rows = Number(v); rows != 0) HandOff(r).rows_left_out = rows;
       }},
      {"control_wait_ms", [](const DayRecord& r) { return std::to_string(r.control_wait_ms); },
       [](DayRecord& r, std::string_view v) { r.control_wait_ms = Number(v); }},
      TextColumn("failure", &DayRecord::failure),
      TextColumn("campaign", &DayRecord::campaign),
  };
  return columns;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// "1 day", "2 days".
std::string Counted(std::size_t count, std::string_view what) {
  return fmt::format("{} {}{}", count, what, count == 1 ? "" : "s");
}

// The columns a header line names, each column of the line with the one it is (null for a column
// of a later version, read past); none where it names no date column, so is no header.
std::vector<const Column*> HeaderColumns(const std::vector<std::string_view>& fields) {
  std::vector<const Column*> columns;
  for (const std::string_view name : fields) {
    const auto known =
        std::find_if(Columns().begin(), Columns().end(), [&](const Column& column) { return name == column.name; });
    columns.push_back(known == Columns().end() ? nullptr : &*known);
  }
  if (std::find(columns.begin(), columns.end(), &Columns().front()) == columns.end()) return {};
  return columns;
}

// The columns this version writes, in their order.
std::vector<const Column*> OwnColumns() {
  std::vector<const Column*> columns;
  for (const Column& column : Columns()) columns.push_back(&column);
  return columns;
}

// The day of a line of `fields` under `columns`.
DayRecord Entry(const std::vector<std::string_view>& fields, const std::vector<const Column*>& columns) {
  if (fields.size() != columns.size()) {
    throw HistoryError{fmt::format("{} where the header names {}", Counted(fields.size(), "field"), columns.size())};
  }
  DayRecord entry;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (columns[i] != nullptr) columns[i]->read(entry, fields[i]);
  }
  // The day's kind is its date's; its rules its week day's.
  entry.decision.day = KindOf(*platform::ParseDateText(entry.date), Calendar{});
  return entry;
}

// The key that orders and groups the history: the date, then the day's own run before its
// --again top-ups.
std::tuple<int, int, int> DateKey(const std::string& date) {
  const std::optional<platform::LocalTime> parsed = platform::ParseDateText(date);
  return parsed ? std::tuple(parsed->year, parsed->month, parsed->day) : std::tuple(0, 0, 0);
}

std::tuple<int, int, int> DateKey(const platform::LocalTime& date) { return {date.year, date.month, date.day}; }

// Whether `later` ("YYYY-MM-DD HH:MM:SS") falls on a later date than `date` ("dd.mm.yyyy").
bool OnALaterDate(const std::string& later, const std::string& date) {
  const std::optional<platform::LocalTime> day = platform::ParseDateText(date);
  return day && later.size() >= 10 && later.substr(0, 10) > fmt::format("{:04}-{:02}-{:02}", day->year, day->month, day->day);
}

int DaysBetween(const platform::LocalTime& from, const platform::LocalTime& to) {
  using namespace std::chrono;
  const sys_days a{year{from.year} / static_cast<unsigned>(from.month) / static_cast<unsigned>(from.day)};
  const sys_days b{year{to.year} / static_cast<unsigned>(to.month) / static_cast<unsigned>(to.day)};
  return static_cast<int>((b - a).count());
}

// The history's entries up to `today` with the current record's state in place of its day's own,
// by date.
std::map<std::tuple<int, int, int>, std::vector<DayRecord>> ByDate(const std::vector<DayRecord>& history,
                                                                  const std::optional<DayRecord>& record,
                                                                  const platform::LocalTime& today) {
  std::map<std::tuple<int, int, int>, std::vector<DayRecord>> days;
  for (const DayRecord& entry : history) {
    if (!DatedAfter(entry, today)) days[DateKey(entry.date)].push_back(entry);
  }
  if (record && !DatedAfter(*record, today)) {
    std::vector<DayRecord>& entries = days[DateKey(record->date)];
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const DayRecord& e) { return SameEntry(e, *record); });
    if (same != entries.end()) {
      *same = *record;
    } else {
      entries.push_back(*record);
    }
  }
  return days;
}

// What became of the day of `entry`, its first run's line.
Outcome OutcomeOfEntry(const DayRecord& entry, bool before_today) {
  return OutcomeOf(StateOf(entry), entry.exit_status, OnALaterDate(entry.done, entry.date), before_today);
}

}  // namespace

bool SameEntry(const DayRecord& a, const DayRecord& b) {
  return a.date == b.date && a.again == b.again && (!a.again || a.started == b.started);
}

std::string HistoryText(const std::vector<DayRecord>& entries) {
  std::string text =
      "# dailyfill's history of days: each day's final state, a line a day, oldest first, tab-separated.\n";
  // Each line's fields joined by tabs.
  const auto line = [&](const std::function<std::string(const Column&)>& field) {
    for (std::size_t i = 0; i < Columns().size(); ++i) {
      if (i > 0) text += '\t';
      text += field(Columns()[i]);
    }
    text += '\n';
  };
  line([](const Column& column) { return std::string(column.name); });
  for (const DayRecord& entry : entries) line([&](const Column& column) { return OneField(column.write(entry)); });
  return text;
}

History ParseHistory(std::string_view text, const std::filesystem::path& file) {
  History history;
  std::vector<const Column*> columns;
  int number = 0;
  text = platform::WithoutByteOrderMark(text);
  while (!text.empty()) {
    const std::string_view line = platform::TakeLine(text);
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    const std::vector<std::string_view> fields = Fields(line);
    try {
      if (columns.empty()) {
        // The header names the columns, so that a history written with more of them still reads.
        columns = HeaderColumns(fields);
        if (!columns.empty()) continue;
        // A header lost or damaged: the days are this version's columns, this line perhaps one.
        columns = OwnColumns();
        try {
          history.entries.push_back(Entry(fields, columns));
        } catch (const HistoryError&) {
          throw HistoryError{"no header naming the columns (a date column among them), nor a day's line"};
        }
        continue;
      }
      history.entries.push_back(Entry(fields, columns));
    } catch (const HistoryError& error) {
      history.unreadable.push_back(fmt::format("{}:{}: {}", platform::PathText(file), number, error.what));
    }
  }
  return history;
}

History ReadHistory(const std::filesystem::path& file) {
  std::optional<std::string> text;
  {
    const platform::FailureScope scope({.action = "cannot read the history of days"});
    text = platform::ReadWholeRegularFile(file, kLargestHistory, "a history of days");
  }
  if (!text) return {};
  return ParseHistory(*text, file);
}

bool DatedAfter(const DayRecord& entry, const platform::LocalTime& today) { return DateKey(entry.date) > DateKey(today); }

std::string AfterTodayText(const std::vector<DayRecord>& entries, const platform::LocalTime& today) {
  std::string dates;
  std::size_t count = 0;
  for (const DayRecord& entry : entries) {
    if (!DatedAfter(entry, today)) continue;
    if (++count <= 3) dates += (dates.empty() ? "" : ", ") + entry.date;
  }
  if (count == 0) return "";
  return fmt::format("the history of days holds {} dated after today, {} ({}{}): written under a clock set ahead, "
                     "kept apart; they count for no working day done and drop no older day; remove their lines "
                     "where that date is wrong",
                     Counted(count, "day"), platform::DateText(today), dates, count > 3 ? ", ..." : "");
}

std::filesystem::path SetAsideName(const std::filesystem::path& file, const platform::LocalTime& today) {
  const std::string stem = fmt::format("{}.damaged-{:04}{:02}{:02}", platform::PathText(file.filename()), today.year,
                                       today.month, today.day);
  std::filesystem::path aside = file.parent_path() / platform::PathFromUtf8(stem);
  for (int n = 2;; ++n) {
    // A name that cannot be looked at is taken as free: the rename then fails saying why.
    std::error_code ignored;
    const std::filesystem::file_type type = std::filesystem::symlink_status(aside, ignored).type();
    if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none) return aside;
    aside = file.parent_path() / platform::PathFromUtf8(fmt::format("{}-{}", stem, n));
  }
}

void AddToHistory(const std::filesystem::path& file, const DayRecord& record, const platform::LocalTime& today,
                  const std::function<void(const std::string&)>& warn) {
  std::optional<std::string> text;
  {
    const platform::FailureScope scope({.action = "cannot read the history of days"});
    // One byte past the limit tells a history from a larger file, which holds no day to read.
    text = platform::ReadRegularFile(file, kLargestHistory + 1);
  }
  const bool too_large = text && text->size() > kLargestHistory;
  History history = text && !too_large ? ParseHistory(*text, file) : History{};
  std::vector<DayRecord>& entries = history.entries;
  const std::size_t read = entries.size();
  // A day's line replaces the one it had (a start stopped after writing it, then started again).
  std::erase_if(entries, [&](const DayRecord& e) { return SameEntry(e, record); });
  entries.push_back(record);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DayRecord& a, const DayRecord& b) { return DateKey(a.date) < DateKey(b.date); });
  // The days kept are counted back from the newest one up to today: a day dated ahead drops none,
  // nor does a start under a clock set ahead, which finds every day it holds long past.
  const auto newest =
      std::find_if(entries.rbegin(), entries.rend(), [&](const DayRecord& e) { return !DatedAfter(e, today); });
  if (newest != entries.rend()) {
    const platform::LocalTime from = *platform::ParseDateText(newest->date);
    std::erase_if(entries, [&](const DayRecord& e) {
      return !DatedAfter(e, today) && DaysBetween(*platform::ParseDateText(e.date), from) > kHistoryDays;
    });
  }

  platform::ReplacingTextFile replacing(file, platform::TargetAccess::kKeepTargets);
  replacing.Write(HistoryText(entries));
  if (too_large || !history.unreadable.empty()) {
    // The new history is on disk under its temporary name before the old one moves aside: only
    // between the two renames is there none.
    replacing.Flush();
    const std::filesystem::path aside = SetAsideName(file, today);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    if (error) {
      throw platform::Failure({.file = platform::PathText(file),
                               .action = "cannot set aside the history of days",
                               .cause = error.message()});
    }
    replacing.Commit();
    warn(too_large ? fmt::format("{} is larger than {} MiB, no history of days: it is kept as {}, and a new history "
                                 "begins",
                                 platform::PathText(file), kLargestHistory / (1024 * 1024), platform::PathText(aside))
                   : fmt::format("{} of the history of days cannot be read ({}{}): the whole file is kept as {}, and "
                                 "the history goes on with the {} read",
                                 Counted(history.unreadable.size(), "line"), history.unreadable.front(),
                                 history.unreadable.size() > 1 ? ", ..." : "", platform::PathText(aside),
                                 Counted(read, "day")));
  } else {
    replacing.Commit();
  }
  if (const std::string after = AfterTodayText(entries, today); !after.empty()) warn(after);
}

void NoteFailedStart(const std::filesystem::path& working_directory, const DayRecord& day) {
  try {
    std::error_code error;
    if (!std::filesystem::is_regular_file(working_directory / kRunLogName, error)) return;
    const std::optional<DayRecord> record = ReadDayRecord(working_directory / kDayRecordName);
    // The record of the day itself says more than this line would; a history with lines that
    // cannot be read is left for a run's record to set right.
    if (record && SameEntry(*record, day)) return;
    if (!ReadHistory(working_directory / kHistoryName).unreadable.empty()) return;
    AddToHistory(working_directory / kHistoryName, day, day.decision.day.date, [](const std::string&) {});
  } catch (const std::exception&) {
    // The start's failure is what counts; the history is only told of it where it can be.
  }
}

std::vector<DayOfHistory> DaysOfHistory(const std::vector<DayRecord>& history,
                                        const std::optional<DayRecord>& record, const Calendar& calendar,
                                        const platform::LocalTime& today, int days) {
  const auto by_date = ByDate(history, record, today);
  // Counting starts at the history's first day: a new install reports nothing missed before it.
  const bool any = !by_date.empty();
  const std::tuple<int, int, int> first = any ? by_date.begin()->first : std::tuple(0, 0, 0);
  std::vector<DayOfHistory> shown;
  for (int back = 0; back < days; ++back) {
    const platform::LocalTime date = platform::DaysAfter(today, -back);
    const std::tuple<int, int, int> key{date.year, date.month, date.day};
    DayOfHistory day;
    day.kind = KindOf(date, calendar);
    const auto found = by_date.find(key);
    if (found != by_date.end()) {
      day.entries = found->second;
      std::stable_sort(day.entries.begin(), day.entries.end(),
                       [](const DayRecord& a, const DayRecord& b) { return !a.again && b.again; });
      day.outcome = OutcomeOfEntry(day.entries.front(), back > 0);
    } else if (back > 0 && (!any || key < first)) {
      day.outcome = Outcome::kBeforeHistory;
    } else if (day.kind.Runs() && back > 0) {
      day.outcome = Outcome::kMissed;
    }
    shown.push_back(std::move(day));
  }
  return shown;
}

WorkingDays ReviewWorkingDays(const std::vector<DayRecord>& history, const std::optional<DayRecord>& record,
                              const Calendar& calendar, const platform::LocalTime& today) {
  const auto by_date = ByDate(history, record, today);
  WorkingDays review;
  const auto done = [&](const std::tuple<int, int, int>& key) {
    const auto found = by_date.find(key);
    return found != by_date.end() &&
           std::any_of(found->second.begin(), found->second.end(), [](const DayRecord& e) { return e.Done(); });
  };
  for (auto it = by_date.rbegin(); it != by_date.rend(); ++it) {
    const auto [y, m, d] = it->first;
    if (std::tuple(y, m, d) > std::tuple(today.year, today.month, today.day) || !done(it->first)) continue;
    review.last_done = platform::DateOf(y, m, d);
    break;
  }
  // The first working day after the last one done (or from the history's start, or today) that is
  // not done yet.
  platform::LocalTime from = review.last_done ? platform::DaysAfter(*review.last_done, 1)
                             : by_date.empty()
                                 ? today
                                 : platform::DateOf(std::get<0>(by_date.begin()->first), std::get<1>(by_date.begin()->first),
                                                    std::get<2>(by_date.begin()->first));
  for (int step = 0; step < 3 * kHistoryDays; ++step) {
    const platform::LocalTime date = platform::DaysAfter(from, step);
    if (KindOf(date, calendar).Runs() && !done({date.year, date.month, date.day})) {
      review.next_due = date;
      break;
    }
  }
  // The working days of the last week that went by without their fill.
  for (const DayOfHistory& day : DaysOfHistory(history, record, calendar, today, 8)) {
    if (day.outcome == Outcome::kMissed) review.missed.insert(review.missed.begin(), day.kind);
  }
  return review;
}

}  // namespace run
