#pragma once
// Text shown to an operator with nothing hidden: a value read from a file or a table may carry a
// byte-order mark, a blank, a tab or a line break that a terminal would not show.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// `text` in double quotes, with every byte up to 0x20 (the blank included) and from 0x7f up shown
// as \xNN, and a double quote or backslash escaped with a backslash.
std::string VisibleText(std::string_view text);

// The length of the UTF-8 sequence at the start of `text`, or 0 when none starts there: a lead
// byte that starts no shortest form (0xC0, 0xC1, above 0xF4), a continuation byte missing, or
// `text` ending too early. Every output that shows outside text decides with this one.
std::size_t Utf8SequenceLength(std::string_view text);

// Text from outside the program (a host name, a file name, a driver's message, a value) as it may
// reach a terminal, a log or the journal: every control byte (below 0x20 and 0x7F, and the C1
// controls U+0080 to U+009F) and every byte that is not part of valid UTF-8 shown as \xNN, so
// that no escape sequence reaches a terminal and no line break starts a line of its own. The rest,
// a backslash and other languages' letters included, stays as it is.
std::string EscapedText(std::string_view text);

// The columns `text` (as EscapedText gives it) takes on a terminal: one a character, two for the
// wide characters of East Asian scripts and the pictographs, as fmt counts them when it pads.
std::size_t DisplayWidth(std::string_view text);

// `text` with blanks after it up to `width` columns: a column of a table whose cells are names
// from outside, of any length and script.
std::string Padded(std::string_view text, std::size_t width);

}  // namespace platform
