#pragma once
// For its lifetime, makes the calling thread's character classification (LC_CTYPE) UTF-8,
// whatever the environment says. Without a UTF-8 locale installed, and on Windows, it does nothing.

#include <memory>

namespace platform {

class Utf8LocaleScope {
 public:
  Utf8LocaleScope();
  ~Utf8LocaleScope();
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  class Switch;
  std::unique_ptr<Switch> switch_;
};

}  // namespace platform
