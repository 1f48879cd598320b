#include "app/ini_text.h"

#include <algorithm>
#include <map>
#include <string>

#include <fmt/format.h>

namespace app {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// `line` up to a `;` that follows a blank.
std::string_view WithoutComment(std::string_view line) {
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == ';' && IsBlank(line[i - 1])) return line.substr(0, i);
  }
  return line;
}

// What has been read so far, to find sections and keys written twice.
class Reading {
 public:
  Reading(std::initializer_list<std::string_view> known_sections, const std::function<void(const IniEntry&)>& take)
      : known_sections_(known_sections), take_(take) {}

  void Line(int number, std::string_view line) {
    if (line.find('\0') != std::string_view::npos) {
      throw IniError(number, "a NUL byte: the file must be UTF-8 text");
    }
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    line = Trim(WithoutComment(line));
    if (line.front() == '[') {
      Section(number, line);
    } else {
      Key(number, line);
    }
  }

 private:
  void Section(int number, std::string_view line) {
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) throw IniError(number, "expected ']' to close the section name");
    const std::string_view name = line.substr(1, close - 1);
    const std::string_view rest = Trim(line.substr(close + 1));
    if (!rest.empty() && rest.front() != ';' && rest.front() != '#') {
      throw IniError(number, fmt::format("unexpected text after [{}]", name));
    }
    if (std::find(known_sections_.begin(), known_sections_.end(), name) == known_sections_.end()) {
      throw IniError(number, fmt::format("unknown section [{}]", name));
    }
    const auto [first, added] = section_lines_.emplace(std::string(name), number);
    if (!added) throw IniError(number, fmt::format("section [{}] written twice (first on line {})", name, first->second));
    section_ = first->first;
    key_lines_.clear();
  }

  void Key(int number, std::string_view line) {
    const std::size_t separator = line.find_first_of("=:");
    const std::string_view key = Trim(line.substr(0, separator));
    if (separator == std::string_view::npos || key.empty()) throw IniError(number, "expected [section] or key = value");
    if (section_.empty()) throw IniError(number, fmt::format("key '{}' stands before any [section]", key));
    const auto [first, added] = key_lines_.emplace(std::string(key), number);
    if (!added) {
      throw IniError(number,
                     fmt::format("key '{}' written twice in [{}] (first on line {})", key, section_, first->second));
    }
    take_(IniEntry{number, section_, key, Trim(line.substr(separator + 1))});
  }

  std::initializer_list<std::string_view> known_sections_;
  const std::function<void(const IniEntry&)>& take_;
  std::map<std::string, int, std::less<>> section_lines_;
  std::map<std::string, int, std::less<>> key_lines_;
  std::string_view section_;
};

}  // namespace

void ReadIniText(std::string_view text, std::initializer_list<std::string_view> known_sections,
                 const std::function<void(const IniEntry&)>& take) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  Reading reading(known_sections, take);
  for (int number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    reading.Line(number, text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

}  // namespace app
