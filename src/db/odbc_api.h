#pragma once
// The ODBC API: unixODBC's headers on POSIX, the system's on Windows, which need <windows.h>
// before them.

#ifdef _WIN32
#include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>
