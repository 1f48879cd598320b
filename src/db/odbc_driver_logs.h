#pragma once
// psqlODBC writes a log of every connection, its statements and their data (phone numbers
// included), into the temporary folder when its registration or the data source sets CommLog or
// Debug; Debian registers it with CommLog=1, and CommLog=0 in a connection string does not turn
// the log off. The settings are read through the ODBC installer's own calls, as the driver reads
// them.

#include <string>
#include <string_view>
#include <vector>

namespace db::odbc {

// A log setting that is on: `key`=`value` in `place` ("[PostgreSQL Unicode] of
// /etc/odbcinst.ini", "the data source campaign").
struct DriverLogSetting {
  std::string key;
  std::string value;
  std::string place;
};

struct DriverLogs {
  bool psqlodbc = false;               // the connection goes through psqlODBC
  std::vector<DriverLogSetting> on;    // the log settings that are on for it
};

// The psqlODBC log settings that apply to an ODBC `connection_string` (the part after "odbc:"):
// of the driver it names (Driver=) or its data source names (DSN=), and of that data source.
DriverLogs PsqlodbcLogs(std::string_view connection_string);

// Where the drivers are registered, for a person to find: the system's odbcinst.ini on POSIX,
// the registry's key on Windows.
std::string DriverRegistrationPlace();

// Where the data sources are kept, for the person a missing one is reported to: unixODBC's
// system odbc.ini (as `odbcinst -j` names it) on POSIX, the ODBC administrator's DSNs on Windows.
std::string WhereDataSourcesAre();

// The files the driver manager reads for every ODBC connection: unixODBC's system odbc.ini and
// odbcinst.ini on POSIX; none on Windows, where the registry holds both.
std::vector<std::string> RegistrationFiles();

// The system's data source file (unixODBC's odbc.ini) when the data source an ODBC
// `connection_string` names (DSN=) keeps a password there (Password, PWD); "" otherwise, and on
// Windows, where the registry keeps data sources under its own access list.
std::string SystemDataSourceFileWithPassword(std::string_view connection_string);

}  // namespace db::odbc
