#include "run/replace_all.h"

#include <stdexcept>

namespace run {

std::string ReplaceAll(std::string_view source, std::string_view find, std::string_view replacement) {
  std::string result(source);
  if (find.empty()) return result;
  if (replacement.find(find) != std::string_view::npos) {
    throw std::invalid_argument("ReplaceAll: the replacement contains the text it replaces");
  }
  // Searching from the last replacement gives the same result as searching from the start, since
  // a removal can only create a new occurrence that ends after that point.
  std::size_t from = 0;
  for (std::size_t at = result.find(find); at != std::string::npos; at = result.find(find, from)) {
    result.replace(at, find.size(), replacement);
    from = at >= find.size() ? at - find.size() + 1 : 0;
  }
  return result;
}

}  // namespace run
