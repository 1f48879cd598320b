#pragma once
// The ODBC API: unixODBC's headers on POSIX, the system's on Windows.

#include "platform/odbc_system_headers.h"

#include <sql.h>
#include <sqlext.h>
