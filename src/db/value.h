#pragma once
// One value read from a row or bound to a statement: NULL, a 64-bit integer, a double or UTF-8
// text, with an exact decimal text form.

#include <cstdint>
#include <string>
#include <variant>

namespace db {

class Value {
 public:
  Value() = default;  // NULL
  explicit Value(std::int64_t integer) : data_(integer) {}
  explicit Value(double real) : data_(real) {}
  explicit Value(std::string text) : data_(std::move(text)) {}
  explicit Value(const char* text) : data_(std::string(text)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(data_); }
  bool IsInteger() const { return std::holds_alternative<std::int64_t>(data_); }

  // "" for NULL, the text itself, the exact decimal of an integer, and for a double the shortest
  // text that reads back as the same double, without exponent or ".0" when it is a whole number
  // (79161234567.0 gives "79161234567").
  std::string AsText() const;
  // The text a text value holds, without a copy; nullptr for a value of another kind.
  const std::string* HeldText() const { return std::get_if<std::string>(&data_); }

  // The value as a whole number: an integer, a whole double, or a text holding a decimal integer.
  // Fails on NULL and on anything else.
  std::int64_t AsInteger() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, std::int64_t, double, std::string> data_;
};

}  // namespace db
