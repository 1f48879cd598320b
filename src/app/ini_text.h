#pragma once
// ReadIniText: the reader of INI texts such as the settings file. Lines may be of any length.
// `;` or `#` at the start of a line, and `;` after a blank anywhere, start a comment; a key line
// is `key = value` or `key: value`; a UTF-8 byte-order mark at the start is skipped; lines end in
// LF or CR LF.

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace app {

// A malformed INI text, or a key its reader refuses: the line and what is wrong with it.
class IniError : public std::runtime_error {
 public:
  IniError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// One `key = value` line, with the section it stands in.
struct IniEntry {
  int line = 0;
  std::string_view section;
  std::string_view key;
  std::string_view value;  // the blanks around it and a trailing comment removed
};

// Hands every key of `text` to `take` in file order. The first bad line ends the reading with an
// IniError: a section not in `known_sections` (an empty one too), a section or a key (within its
// section) written twice, a key outside any section, an unclosed `[`, text after a section's `]`,
// a line that is neither a section nor a key, a NUL byte. `take` refuses a key by throwing an
// IniError for the entry's line.
void ReadIniText(std::string_view text, std::initializer_list<std::string_view> known_sections,
                 const std::function<void(const IniEntry&)>& take);

}  // namespace app
