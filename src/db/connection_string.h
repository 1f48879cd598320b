#pragma once
// Passwords in ODBC connection strings: KEY=VALUE pairs separated by ';', a value possibly in
// braces, where it may hold ';' and "}}" stands for '}'.

#include <cstddef>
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

}  // namespace db
