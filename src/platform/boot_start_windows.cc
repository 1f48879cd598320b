#include "platform/boot_start.h"

#include <windows.h>

namespace platform {
namespace {

// Past the boot trigger's delay, with room for a slow logon of the task's account.
constexpr ULONGLONG kBootStartWithinMs = 15 * 60 * 1000;

}  // namespace

bool StartedAtBoot(std::chrono::minutes) { return GetTickCount64() < kBootStartWithinMs; }

}  // namespace platform
