#include "db/connection_string.h"

#include <algorithm>
#include <cctype>

namespace db {
namespace {

std::string NormalKey(std::string_view key) {
  std::string lowered;
  for (char c : key) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return lowered;
}

struct Field {
  std::string key;  // as NormalKey gives it
  PasswordField value;
};

std::vector<Field> Fields(std::string_view connection_string) {
  std::vector<Field> fields;
  std::size_t position = 0;
  while (position < connection_string.size()) {
    const std::size_t equals = connection_string.find('=', position);
    if (equals == std::string_view::npos) break;
    const std::size_t separator = connection_string.find(';', position);
    if (separator != std::string_view::npos && separator < equals) {
      position = separator + 1;
      continue;
    }
    PasswordField field;
    field.begin = equals + 1;
    std::size_t end = equals + 1;
    if (end < connection_string.size() && connection_string[end] == '{') {
      for (++end; end < connection_string.size(); ++end) {
        if (connection_string[end] == '}') {
          if (end + 1 < connection_string.size() && connection_string[end + 1] == '}') {
            field.value += '}';
            ++end;
            continue;
          }
          ++end;
          break;
        }
        field.value += connection_string[end];
      }
      end = std::min(connection_string.find(';', end), connection_string.size());
    } else {
      end = std::min(connection_string.find(';', end), connection_string.size());
      field.value = std::string(connection_string.substr(equals + 1, end - equals - 1));
    }
    field.end = end;
    fields.push_back({NormalKey(connection_string.substr(position, equals - position)), std::move(field)});
    position = end + 1;
  }
  return fields;
}

}  // namespace

std::vector<PasswordField> PasswordFields(std::string_view connection_string) {
  std::vector<PasswordField> passwords;
  for (Field& field : Fields(connection_string)) {
    if (field.key == "pwd" || field.key == "password") passwords.push_back(std::move(field.value));
  }
  return passwords;
}

std::optional<std::string> ValueOf(std::string_view connection_string, std::string_view key) {
  const std::string wanted = NormalKey(key);
  for (Field& field : Fields(connection_string)) {
    if (field.key == wanted) return std::move(field.value.value);
  }
  return std::nullopt;
}

bool SetsAnyKey(std::string_view connection_string, std::initializer_list<std::string_view> keys) {
  const std::vector<Field> fields = Fields(connection_string);
  return std::any_of(keys.begin(), keys.end(), [&](std::string_view key) {
    const std::string wanted = NormalKey(key);
    return std::any_of(fields.begin(), fields.end(), [&](const Field& field) { return field.key == wanted; });
  });
}

}  // namespace db
