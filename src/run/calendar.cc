#include "run/calendar.h"

#include <charconv>
#include <tuple>
#include <chrono>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/visible_text.h"

namespace run {
namespace {

// A calendar of years of holidays is a few kilobytes; anything this large is no calendar.
constexpr std::size_t kLargestCalendar = 1024 * 1024;

constexpr std::string_view kWorkingMark = "working";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// "2027-01-01" as a date, or nullopt.
std::optional<platform::LocalTime> IsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {};
  const std::string_view fields[] = {text.substr(0, 4), text.substr(5, 2), text.substr(8, 2)};
  for (int i = 0; i < 3; ++i) {
    const auto [end, error] = std::from_chars(fields[i].data(), fields[i].data() + fields[i].size(), parts[i]);
    if (error != std::errc() || end != fields[i].data() + fields[i].size()) return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{parts[0]}, std::chrono::month{static_cast<unsigned>(parts[1])},
                                         std::chrono::day{static_cast<unsigned>(parts[2])}};
  if (!date.ok()) return std::nullopt;
  return platform::DateOf(parts[0], parts[1], parts[2]);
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
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    const std::string_view line = Trimmed(raw);
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t blank = line.find_first_of(" \t");
    const std::string_view date_text = line.substr(0, blank);
    const std::optional<platform::LocalTime> date = IsoDate(date_text);
    if (!date) {
      refuse(number, fmt::format("{} is no date of the form YYYY-MM-DD; a line is a date, then \"{}\" for a Saturday "
                                 "or Sunday that runs, then a name",
                                 platform::VisibleText(date_text), kWorkingMark));
    }
    std::string_view rest = blank == std::string_view::npos ? std::string_view() : Trimmed(line.substr(blank));
    ListedDay listed;
    listed.line = number;
    const std::size_t word_end = rest.find_first_of(" \t");
    if (rest.substr(0, word_end) == kWorkingMark) {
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
  const std::optional<std::string> text = platform::ReadRegularFile(file, kLargestCalendar);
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
