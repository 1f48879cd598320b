#include "db/odbc_user_dsns.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace db::odbc {

void KeepUserDsnFileUnmade() {
  // The file unixODBC reads: ODBCINI, else .odbc.ini in the account's home from the user database.
  std::string file;
  if (const char* named = std::getenv("ODBCINI"); named != nullptr && *named != '\0') {
    file = named;
  } else if (const passwd* account = ::getpwuid(::getuid()); account != nullptr && account->pw_dir != nullptr) {
    file = std::string(account->pw_dir) + "/.odbc.ini";
  } else {
    file = "/home/.odbc.ini";
  }
  struct stat status {};
  if (::stat(file.c_str(), &status) == 0) return;
  ::setenv("ODBCINI", "/dev/null", 1);
}

}  // namespace db::odbc
