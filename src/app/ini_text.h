#pragma once
// ReadIniText: the reader of INI texts such as the settings file. Lines may be of any length.
// `;` or `#` at the start of a line, and `;` after a blank anywhere but inside an ODBC braced value
// (`={...}`, where `}}` is a literal `}`), start a comment; a key line is `key = value` or
// `key: value`; a UTF-8 byte-order mark at the start is skipped; lines end in LF or CR LF.

#include <functional>
#include <span>
#include <string_view>

namespace app {

// One `key = value` line, with the section it stands in.
struct IniEntry {
  int line = 0;
  std::string_view section;
  std::string_view key;
  std::string_view value;  // the blanks around it and a trailing comment removed
};

// Hands every key of `text` to `take` in file order. The first bad line ends the reading with a
// platform::Failure whose file is "<source>:<line>": a section not in `known_sections` (an empty
// one too), a section or a key (within its section) written twice, a key outside any section, an
// unclosed `[`, text after a section's `]`, a line that is neither a section nor a key, a NUL
// byte. `take` refuses a key by throwing a platform::Failure, which gets the same file and line.
void ReadIniText(std::string_view source, std::string_view text,
                 std::span<const std::string_view> known_sections,
                 const std::function<void(const IniEntry&)>& take);

}  // namespace app
