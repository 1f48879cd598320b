#pragma once
// Text shown to an operator with nothing hidden: a value read from a file or a table may carry a
// byte-order mark, a blank, a tab or a line break that a terminal would not show.

#include <string>
#include <string_view>

namespace platform {

// `text` in double quotes, with every byte up to 0x20 (the blank included) and from 0x7f up shown
// as \xNN, and a double quote or backslash escaped with a backslash.
std::string VisibleText(std::string_view text);

}  // namespace platform
