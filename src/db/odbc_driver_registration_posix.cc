#include <cstdio>

#include "db/odbc_driver_logs.h"

// unixODBC's own answer to where the drivers are registered, as `odbcinst -j` prints it (the
// folder ODBCSYSINI names, or the one it was built with). Declared here: the header that
// declares them, odbcinstext.h, needs headers Debian's unixodbc-dev does not ship.
extern "C" {
char* odbcinst_system_file_path(char* buffer);
char* odbcinst_system_file_name(char* buffer);
}

namespace db::odbc {

std::string DriverRegistrationPlace() {
  char folder[FILENAME_MAX + 1] = {};
  char name[FILENAME_MAX + 1] = {};
  return std::string(odbcinst_system_file_path(folder)) + "/" + odbcinst_system_file_name(name);
}

}  // namespace db::odbc
