#pragma once
// The operation's production calendar: dates that do not run though their week day would (public
// holidays), and Saturdays or Sundays that do (working days moved around a holiday). A plain text
// file an operator keeps, one date a line:
//
//   # comments and blank lines are allowed
//   2027-01-01 New Year              a holiday, with its name (the name may be left out)
//   2027-01-09 working Moved from 4 January   a Saturday or Sunday that runs ("working", in any
//                                             case, then its name)
//
// A date listed twice, either way, is an error, as is a working day that is no Saturday or Sunday.
// A UTF-8 byte-order mark at the start is skipped; a file larger than any calendar is refused.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/clock.h"

namespace run {

struct ListedDay {
  bool runs = false;  // a moved working day; else a holiday
  std::string name;   // "" when the line gives none
  int line = 0;       // of the file, for messages
};

class Calendar {
 public:
  // No calendar: every day is what its week day makes it.
  Calendar() = default;

  // The calendar of `text`, read from `file`. A line that is not a date with an optional name, a
  // date listed twice, or a working day that is no Saturday or Sunday throws a platform::Failure
  // naming the file and the line.
  static Calendar Parse(std::string_view text, const std::filesystem::path& file);
  // The calendar in `file`, which must be a regular file; it is read without blocking, whole or
  // not at all (a file over 1 MiB fails naming the limit).
  static Calendar Read(const std::filesystem::path& file);

  // The listing of the date `date`, or null where it is not listed.
  const ListedDay* Find(const platform::LocalTime& date) const;
  // Every listed date, in order: its year, month and day, and its listing.
  using Key = std::tuple<int, int, int>;
  const std::map<Key, ListedDay>& days() const { return days_; }
  // The file it was read from; empty for no calendar.
  const std::filesystem::path& file() const { return file_; }

 private:
  std::map<Key, ListedDay> days_;
  std::filesystem::path file_;
};

}  // namespace run
