#include "platform/boot_start.h"

#include <cstdlib>

namespace platform {

bool StartedAtBoot() { return std::getenv("TRIGGER_TIMER_MONOTONIC_USEC") != nullptr; }

}  // namespace platform
