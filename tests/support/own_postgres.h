#pragma once
// A PostgreSQL server of one test's own, on a socket in a temporary folder, for the cases that
// stop or restart a server: the shared test server must stay up for everyone. (POSIX only; the
// server's programs are found as scripts/lib/postgres.sh finds them.)

#include <filesystem>
#include <string>

#include "platform/failure.h"

namespace test_support {

class OwnPostgres {
 public:
  // Creates and starts the server; fails the test's setup when it cannot.
  OwnPostgres();
  // Stops the server at once and removes its folder.
  ~OwnPostgres();
  OwnPostgres(const OwnPostgres&) = delete;
  OwnPostgres& operator=(const OwnPostgres&) = delete;

  // What the program takes after "odbc:", with the database postgres.
  const std::string& connection_string() const { return connection_string_; }

  // Restarts the server, ending every session as an administrator's fast restart does.
  void Restart();
  // Starts a smart shutdown, which waits for the open sessions and refuses new ones meanwhile.
  void BeginSmartShutdown();
  // The failure of the first login that the server refuses, trying for a few seconds.
  platform::Failure FirstRefusedLogin();

 private:
  // Runs a server program as the folder's owner (initdb and postgres refuse to run as root).
  void Run(const std::string& command) const;

  std::filesystem::path bin_;
  std::filesystem::path folder_;
  std::string connection_string_;
};

}  // namespace test_support
