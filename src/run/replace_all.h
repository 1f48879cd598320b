#pragma once
// ReplaceAll: replaces every occurrence of a text, searching again from the start after each one.

#include <string>
#include <string_view>

namespace run {

// Source with every occurrence of Find replaced by Replacement. An empty Find leaves Source as it
// is; a Replacement that contains Find is refused, as the search from the start would not end.
std::string ReplaceAll(std::string_view source, std::string_view find, std::string_view replacement);

}  // namespace run
