#include "db/odbc_driver_logs.h"

namespace db::odbc {

std::string DriverRegistrationPlace() { return "HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBCINST.INI"; }

}  // namespace db::odbc
