/*
 * Windows answers: the registry holds drivers and data sources, so no files are listed and no
 * password file is reported.
 */
#include "db/odbc_driver_logs.h"

namespace db::odbc {

std::string DriverRegistrationPlace() { return "HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBCINST.INI"; }

std::vector<std::string> RegistrationFiles() { return {}; }

std::string WhereDataSourcesAre() {
  return "the data sources are the system and user DSNs of the 64-bit ODBC administrator";
}

std::string SystemDataSourceFileWithPassword(std::string_view) { return ""; }

}  // namespace db::odbc
