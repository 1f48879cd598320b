#include "platform/utf8_locale_scope.h"

namespace platform {

// The Windows C runtime has no thread locale of UTF-8 to switch to: nothing changes.
class Utf8LocaleScope::Switch {};

Utf8LocaleScope::Utf8LocaleScope() = default;

Utf8LocaleScope::~Utf8LocaleScope() = default;

}  // namespace platform
