/*
 * Windows versions of the ownership helpers. Files here have no POSIX modes, groups or FIFOs, so
 * each query answers -1 or false and HeldFifo holds nothing.
 */
#include "support/file_owner.h"

#include <process.h>

namespace test_support {

bool HasModes() { return false; }

long CurrentProcessId() { return static_cast<long>(::_getpid()); }

// Only records the mask; nothing is applied or restored.
ScopedUmask::ScopedUmask(unsigned mask) : previous_(mask) {}
ScopedUmask::~ScopedUmask() = default;

int ModeOf(const std::filesystem::path&) { return -1; }
long GroupOf(const std::filesystem::path&) { return -1; }
bool SetGroup(const std::filesystem::path&, long) { return false; }
long AnotherGroup(long) { return -1; }

bool CreateFifo(const std::filesystem::path&) { return false; }

HeldFifo::~HeldFifo() = default;

bool HeldFifo::Make(const std::filesystem::path&, const std::string&) { return false; }

std::string HeldFifo::Left() { return {}; }

}  // namespace test_support
