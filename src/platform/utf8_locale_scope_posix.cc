/*
 * Switches the calling thread's LC_CTYPE to the first UTF-8 locale newlocale can build, held by a
 * Switch the scope owns, and restores the previous locale when the scope ends.
 */
#include "platform/utf8_locale_scope.h"

#include <locale.h>

namespace platform {

// A thread locale (uselocale), so other threads keep theirs.
class Utf8LocaleScope::Switch {
 public:
  Switch() {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      utf8_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
      if (utf8_ != static_cast<locale_t>(nullptr)) break;
    }
    // uselocale returns the thread's locale before the switch; the destructor puts it back before
    // freeing utf8_, which is then no longer in use.
    if (utf8_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(utf8_);
  }
  ~Switch() {
    if (utf8_ == static_cast<locale_t>(nullptr)) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Switch(const Switch&) = delete;
  Switch& operator=(const Switch&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

Utf8LocaleScope::Utf8LocaleScope() : switch_(std::make_unique<Switch>()) {}

Utf8LocaleScope::~Utf8LocaleScope() = default;

}  // namespace platform
