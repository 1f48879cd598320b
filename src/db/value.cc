/*
 * Renders and converts a Value, a variant of NULL, 64-bit integer, double or text. AsText never
 * fails; AsInteger fails on anything that is not a whole number in range.
 */
#include "db/value.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "platform/failure.h"

namespace db {

std::string Value::AsText() const {
  if (IsNull()) return {};
  if (const auto* text = std::get_if<std::string>(&data_)) return *text;
  // format_int, not format: asked for every row exported, it parses no format string.
  if (const auto* integer = std::get_if<std::int64_t>(&data_)) return fmt::format_int(*integer).str();
  const double real = std::get<double>(data_);
  // Whole doubles within 2^53 are exact integers: print them as such, never with an exponent.
  if (std::isfinite(real) && real == std::trunc(real) && std::fabs(real) < 9007199254740992.0) {
    return fmt::format_int(static_cast<std::int64_t>(real)).str();
  }
  return fmt::format("{}", real);
}

std::int64_t Value::AsInteger() const {
  if (const auto* integer = std::get_if<std::int64_t>(&data_)) return *integer;
  if (const auto* real = std::get_if<double>(&data_)) {
    // 9.2e18 stays below 2^63 (about 9.223e18), keeping the cast in range; 3.0 gives 3, 3.5 fails.
    if (std::isfinite(*real) && *real == std::trunc(*real) && std::fabs(*real) < 9.2e18) {
      return static_cast<std::int64_t>(*real);
    }
    throw platform::Failure(fmt::format("'{}' is not a whole number", AsText()));
  }
  if (const auto* text = std::get_if<std::string>(&data_)) {
    std::int64_t result = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    auto [end, error] = std::from_chars(first, last, result);
    // The whole text must be digits with an optional '-': "12a" stops early, "" has first == last,
    // and " 12", "+12" or an out-of-range number give an error.
    if (error == std::errc() && end == last && first != last) return result;
    throw platform::Failure(fmt::format("'{}' is not a whole number", *text));
  }
  throw platform::Failure("the value is NULL, not a whole number");
}

}  // namespace db
