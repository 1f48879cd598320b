/*
 * Reads INI text one line at a time. ReadIniText strips a byte-order mark, splits the text on LF
 * and updates the failure scope's file to the source and line number before each line. Reading
 * trims each line, drops comment lines and trailing comments, and sends what is left to Section or
 * Key. These remember which sections and keys were already seen so that repeats are refused, and
 * Key hands each entry to `take`. An entry's key and value are views into `text`, and its section
 * is a view into the name Reading stores, which lasts only for the call.
 */
#include "app/ini_text.h"

#include <algorithm>
#include <map>
#include <string>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/text_lines.h"

namespace app {
namespace {

// CR counts as a blank, so the CR of a CR LF line end is trimmed away with the other blanks.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Every refusal is a platform::Failure, which the scope in ReadIniText ties to the current line.
[[noreturn]] void Refuse(std::string what) { throw platform::Failure(std::move(what)); }

// `line` up to a `;` that follows a blank outside an ODBC braced value: `={` opens one, `}}`
// inside it is a literal `}`, and a `}` alone closes it. A password such as `Pwd={se ;cret}` is
// then never cut short.
std::string_view WithoutComment(std::string_view line) {
  // The scan starts at index 1 because both `={` and ` ;` need the character before them. A `;` at
  // index 0 was already taken as a whole-line comment. Example: "Pwd={se ;cret} ;x" becomes
  // "Pwd={se ;cret} ".
  bool braced = false;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (braced) {
      if (line[i] != '}') continue;
      // `}}` consumes both characters and stays inside the braced value.
      if (i + 1 < line.size() && line[i + 1] == '}') {
        ++i;
      } else {
        braced = false;
      }
    } else if (line[i] == '{' && line[i - 1] == '=') {
      braced = true;
    } else if (line[i] == ';' && IsBlank(line[i - 1])) {
      return line.substr(0, i);
    }
  }
  return line;
}

// What has been read so far, to find sections and keys written twice.
class Reading {
 public:
  Reading(std::span<const std::string_view> known_sections, const std::function<void(const IniEntry&)>& take)
      : known_sections_(known_sections), take_(take) {}

  void Line(int number, std::string_view line) {
    number_ = number;
    // The NUL check runs on the whole raw line, comments included.
    if (line.find('\0') != std::string_view::npos) Refuse("a NUL byte: the file must be UTF-8 text");
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    // After the first trim, line[0] is not blank, and WithoutComment cuts only at index 1 or
    // later. The retrimmed line therefore still holds that character, and front() is not called on
    // an empty line.
    line = Trim(WithoutComment(line));
    if (line.front() == '[') {
      Section(line);
    } else {
      Key(line);
    }
  }

 private:
  void Section(std::string_view line) {
    // The first `]` ends the name: "[a]b]" gives the name "a" and the rest "b]", which is refused.
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) Refuse("expected ']' to close the section name");
    // The name is not trimmed, so "[ main ]" must match a known section with its blanks included.
    const std::string_view name = line.substr(1, close - 1);
    const std::string_view rest = Trim(line.substr(close + 1));
    // A comment may follow `]` directly, even without a blank before it.
    if (!rest.empty() && rest.front() != ';' && rest.front() != '#') {
      Refuse(fmt::format("unexpected text after [{}]", name));
    }
    if (std::find(known_sections_.begin(), known_sections_.end(), name) == known_sections_.end()) {
      Refuse(fmt::format("unknown section [{}]", name));
    }
    // On a duplicate, emplace returns the existing element, whose value is the line number of the
    // first occurrence.
    const auto [first, added] = section_lines_.emplace(std::string(name), number_);
    if (!added) Refuse(fmt::format("section [{}] written twice (first on line {})", name, first->second));
    // section_ views the map's own key. std::map nodes do not move, so the view stays valid while
    // later sections are added.
    section_ = first->first;
    // Clearing the seen keys lets the same key appear in different sections.
    key_lines_.clear();
  }

  void Key(std::string_view line) {
    // Whichever of `=` or `:` comes first separates key from value: "a:b=c" gives key "a" and
    // value "b=c".
    const std::size_t separator = line.find_first_of("=:");
    const std::string_view key = Trim(line.substr(0, separator));
    // With no separator, substr takes the whole line. An empty key comes from a line such as "=
    // x".
    if (separator == std::string_view::npos || key.empty()) Refuse("expected [section] or key = value");
    if (section_.empty()) Refuse(fmt::format("key '{}' stands before any [section]", key));
    const auto [first, added] = key_lines_.emplace(std::string(key), number_);
    if (!added) Refuse(fmt::format("key '{}' written twice in [{}] (first on line {})", key, section_, first->second));
    take_(IniEntry{number_, section_, key, Trim(line.substr(separator + 1))});
  }

  std::span<const std::string_view> known_sections_;
  // Only a reference is held, so a Reading must not outlive the function it was given.
  const std::function<void(const IniEntry&)>& take_;
  std::map<std::string, int, std::less<>> section_lines_;
  std::map<std::string, int, std::less<>> key_lines_;
  std::string_view section_;
  int number_ = 0;  // of the line being read
};

}  // namespace

void ReadIniText(std::string_view source, std::string_view text,
                 std::span<const std::string_view> known_sections,
                 const std::function<void(const IniEntry&)>& take) {
  // The byte-order mark is stripped once, before the first line.
  text = platform::WithoutByteOrderMark(text);
  Reading reading(known_sections, take);
  // The scope's file is updated before each line, so failures thrown by `take` while that line is
  // read carry the same place.
  platform::FailureScope where;
  for (int number = 1; !text.empty(); ++number) {
    where.context.file = fmt::format("{}:{}", source, number);
    // A last line without LF is read whole. A text ending in LF yields no extra empty line, since
    // the loop stops when the text is empty.
    const std::size_t end = text.find('\n');
    reading.Line(number, text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

}  // namespace app
