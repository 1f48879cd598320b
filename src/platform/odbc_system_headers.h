#pragma once
// What the system's ODBC headers need before them: <windows.h> on Windows, nothing elsewhere.

#ifdef _WIN32
#include <windows.h>
#endif
