#pragma once
// This process and the host it runs on, as a person reading the folder lock's line knows them.

#include <string>

namespace platform {

long CurrentProcessId();
// The host's name; "(unknown)" when the system does not say.
std::string HostName();

}  // namespace platform
