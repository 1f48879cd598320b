#pragma once
// ODBC connection strings: KEY=VALUE pairs separated by ';', a value possibly in braces, where it
// may hold ';' and "}}" stands for '}'. Keys are matched in any case, spaces ignored.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// The value of a password key (PWD or Password, in any case, spaces ignored).
struct PasswordField {
  std::size_t begin = 0;  // [begin, end): the value as written, braces included
  std::size_t end = 0;
  std::string value;      // braces removed and "}}" read as '}'
};

// Every password key's value in `connection_string`, in order, empty ones included.
std::vector<PasswordField> PasswordFields(std::string_view connection_string);

// The value of `key` (given in any case) where `connection_string` sets it first.
std::optional<std::string> ValueOf(std::string_view connection_string, std::string_view key);

// Whether `connection_string` sets any of `keys` (given in any case), to any value.
bool SetsAnyKey(std::string_view connection_string, std::initializer_list<std::string_view> keys);

}  // namespace db
