#include <cstdio>
#include <optional>

#include "db/connection_string.h"
#include "db/odbc_api.h"
#include "db/odbc_driver_logs.h"
#include "db/odbc_user_dsns.h"

#include <odbcinst.h>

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

namespace {

std::string SystemDataSourcesFile() {
  char folder[FILENAME_MAX + 1] = {};
  return std::string(odbcinst_system_file_path(folder)) + "/odbc.ini";
}

}  // namespace

std::vector<std::string> RegistrationFiles() { return {SystemDataSourcesFile(), DriverRegistrationPlace()}; }

std::string WhereDataSourcesAre() {
  return "the system's data sources are in " + SystemDataSourcesFile() + " (odbcinst -j names the files read)";
}

std::string SystemDataSourceFileWithPassword(std::string_view connection_string) {
  KeepUserDsnFileUnmade();
  const std::optional<std::string> data_source = ValueOf(connection_string, "DSN");
  if (!data_source) return "";
  // The system's data sources alone: the account's own file lies in its home.
  UWORD mode = ODBC_BOTH_DSN;
  SQLGetConfigMode(&mode);
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  bool password = false;
  for (const char* key : {"Password", "PWD"}) {
    char value[256] = {};
    SQLGetPrivateProfileString(data_source->c_str(), key, "", value, sizeof value, "ODBC.INI");
    password = password || value[0] != '\0';
  }
  SQLSetConfigMode(mode);
  return password ? SystemDataSourcesFile() : "";
}

}  // namespace db::odbc
