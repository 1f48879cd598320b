/*
 * Finds which psqlODBC log settings are on for an ODBC connection string. PsqlodbcLogs takes the
 * driver from Driver= or, failing that, from the named data source's own Driver entry. It then
 * checks whether that driver's registered library, or the name itself, mentions psqlodbc. Only
 * then does it read CommLog and Debug from the driver's registration section and from the data
 * source, through the installer's profile calls.
 */
#include "db/odbc_driver_logs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "db/connection_string.h"
#include "db/odbc_api.h"
#include "db/odbc_user_dsns.h"

#include <odbcinst.h>

namespace db::odbc {
namespace {

constexpr const char* kLogKeys[] = {"CommLog", "Debug"};

// The installer's files by the names every driver manager takes for them.
constexpr const char* kDrivers = "ODBCINST.INI";
constexpr const char* kDataSources = "ODBC.INI";

std::string Entry(const std::string& section, const char* key, const char* file) {
  // A missing key yields the default "". A longer value is cut to the 1023 units the buffer holds.
  char value[1024] = {};
  SQLGetPrivateProfileString(section.c_str(), key, "", value, sizeof value, file);
  return value;
}

// psqlODBC reads the settings as numbers: any but 0 turns its log on.
bool On(const std::string& value) { return std::atoi(value.c_str()) != 0; }

bool NamesPsqlodbc(std::string library) {
  // Lower-casing lets "psqlODBCW.so" match too.
  std::transform(library.begin(), library.end(), library.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return library.find("psqlodbc") != std::string::npos;
}

void AddThoseOn(const std::string& section, const char* file, const std::string& place, DriverLogs& logs) {
  for (const char* key : kLogKeys) {
    if (std::string value = Entry(section, key, file); On(value)) logs.on.push_back({key, std::move(value), place});
  }
}

}  // namespace

DriverLogs PsqlodbcLogs(std::string_view connection_string) {
  KeepUserDsnFileUnmade();
  DriverLogs logs;
  const std::optional<std::string> data_source = ValueOf(connection_string, "DSN");
  std::string driver = ValueOf(connection_string, "Driver").value_or("");
  // A Driver= in the string wins over the driver the data source registers.
  if (driver.empty() && data_source) driver = Entry(*data_source, "Driver", kDataSources);
  if (driver.empty()) return logs;
  // A driver is named by its registration's section, or by its library's path.
  const std::string library = Entry(driver, "Driver", kDrivers);
  // A Driver= given as a library path has no section in ODBCINST.INI, so the path itself is
  // tested.
  logs.psqlodbc = NamesPsqlodbc(library.empty() ? driver : library);
  if (!logs.psqlodbc) return logs;
  if (!library.empty()) AddThoseOn(driver, kDrivers, "[" + driver + "] of " + DriverRegistrationPlace(), logs);
  if (data_source) AddThoseOn(*data_source, kDataSources, "the data source " + *data_source, logs);
  return logs;
}

}  // namespace db::odbc
