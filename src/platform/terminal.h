#pragma once
// Whether the program's standard error shows on a terminal a person watches.

namespace platform {

// On Windows a console (GetConsoleMode answers for it): _isatty also says yes for NUL.
bool StandardErrorIsTerminal();

}  // namespace platform
