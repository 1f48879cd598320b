#include "run/calendar.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "platform/date_time_text.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/visible_text.h"
#include "platform/text_lines.h"

namespace run {
namespace {

// A calendar of years of holidays is a few kilobytes; anything this large is no calendar.
constexpr std::size_t kLargestCalendar = 1024 * 1024;

// The word that makes a Saturday or Sunday a working day.
constexpr std::string_view kWorkingMark = "working";

// Whether `word` is the mark, in any case: "Working" read as a holiday's name would make a moved
// working day a holiday.
bool IsWorkingMark(std::string_view word) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return word.size() == kWorkingMark.size() &&
         std::equal(word.begin(), word.end(), kWorkingMark.begin(), [&](char a, char b) { return lower(a) == b; });
}

// Whether `text` has the form YYYY-MM-DD, digits where the form has them, whatever day it names.
bool HasIsoDateForm(std::string_view text) {
  constexpr std::string_view kForm = "dddd-dd-dd";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != kForm[i]) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

Calendar Calendar::Parse(std::string_view text, const std::filesystem::path& file) {
  Calendar calendar;
  calendar.file_ = file;
  const auto refuse = [&](int line, const std::string& what) {
    throw platform::Failure({.file = fmt::format("{}:{}", platform::PathText(file), line),
                             .action = "calendar",
                             .cause = what});
  };
  int number = 0;
  text = platform::WithoutByteOrderMark(text);
  while (!text.empty()) {
    const std::string_view line = Trimmed(platform::TakeLine(text));
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t blank = line.find_first_of(" \t");
    const std::string_view date_text = line.substr(0, blank);
    const std::optional<platform::LocalTime> date = platform::ParseIsoDate(date_text);
    if (!date && HasIsoDateForm(date_text)) {
      refuse(number, fmt::format("{} names no day", platform::VisibleText(date_text)));
    }
    // What is no calendar line is not shown: the file may be any file a link or a setting names.
    if (!date) {
      refuse(number, fmt::format("the line begins with no date of the form YYYY-MM-DD; a line is a date, then \"{}\" "
                                 "for a Saturday or Sunday that runs, then a name",
                                 kWorkingMark));
    }
    std::string_view rest = blank == std::string_view::npos ? std::string_view() : Trimmed(line.substr(blank));
    ListedDay listed;
    listed.line = number;
    const std::size_t word_end = rest.find_first_of(" \t");
    if (IsWorkingMark(rest.substr(0, word_end))) {
      listed.runs = true;
      rest = word_end == std::string_view::npos ? std::string_view() : Trimmed(rest.substr(word_end));
      if (date->week_day != platform::kSaturday && date->week_day != platform::kSunday) {
        refuse(number, fmt::format("{} is a {}, a working day already: only a Saturday or a Sunday is listed as one",
                                   date_text, platform::WeekDayName(date->week_day)));
      }
    }
    listed.name = std::string(rest);
    const auto [at, fresh] = calendar.days_.emplace(Key{date->year, date->month, date->day}, listed);
    if (!fresh) {
      refuse(number, fmt::format("{} is listed already, on line {}{}", date_text, at->second.line,
                                 at->second.runs == listed.runs ? "" : " the other way"));
    }
  }
  return calendar;
}

Calendar Calendar::Read(const std::filesystem::path& file) {
  std::optional<std::string> text;
  {
    const platform::FailureScope scope({.action = "calendar"});
    text = platform::ReadWholeRegularFile(file, kLargestCalendar, "a calendar");
  }
  if (!text) {
    throw platform::Failure({.file = platform::PathText(file), .action = "calendar", .cause = "no such file"});
  }
  return Parse(*text, file);
}

const ListedDay* Calendar::Find(const platform::LocalTime& date) const {
  const auto found = days_.find(Key{date.year, date.month, date.day});
  return found == days_.end() ? nullptr : &found->second;
}

}  // namespace run
