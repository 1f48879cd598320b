/*
 * Runs a private PostgreSQL server for one test. The constructor finds the server programs, makes
 * a short temporary folder, initializes a data directory there and starts the server on a Unix
 * socket in that folder; later calls drive pg_ctl on the same folder. Every program goes through
 * Run, which executes a shell command from the folder, as the postgres user when the process is
 * root, and throws if the command fails.
 */
#include "support/own_postgres.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/connection.h"

namespace test_support {
namespace {

std::filesystem::path ServerPrograms() {
  // PG_BIN wins outright; otherwise each version directory that holds bin/initdb is a candidate.
  if (const char* bin = std::getenv("PG_BIN")) return bin;
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    if (std::filesystem::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
  }
  if (found.empty()) throw std::runtime_error("no PostgreSQL server under /usr/lib/postgresql (or PG_BIN)");
  // Directory names are compared as numbers, so 16 sorts after 9, and the highest version is
  // taken.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
  });
  return found.back();
}

}  // namespace

OwnPostgres::OwnPostgres() : bin_(ServerPrograms()) {
  // The socket's path must stay short, so the folder is made here rather than in a test folder.
  std::string name = (std::filesystem::temp_directory_path() / "dailyfill-own-pg-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create a folder for a server");
  folder_ = name;
  // As root, the server programs run as postgres, which must own the folder so that initdb can
  // write there.
  if (::geteuid() == 0 && std::system(fmt::format("chown postgres: '{}'", folder_.string()).c_str()) != 0) {
    throw std::runtime_error("cannot give the server's folder to the user postgres");
  }
  Run(fmt::format("'{}/initdb' -D data -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync >initdb.log 2>&1",
                  bin_.string()));
  // An empty listen_addresses turns off TCP, so the server is reached only through the socket that
  // -k places in the folder; -w waits up to 60 seconds for it to start.
  Run(fmt::format("'{}/pg_ctl' -D data -l server.log -w -t 60 -o \"-c listen_addresses='' -k '{}' -c fsync=off\" "
                  "start >/dev/null",
                  bin_.string(), folder_.string()));
  connection_string_ =
      fmt::format("Driver={{PostgreSQL Unicode}};Server={};Port=5432;Uid=postgres;Database=postgres", folder_.string());
}

OwnPostgres::~OwnPostgres() {
  try {
    Run(fmt::format("'{}/pg_ctl' -D data -m immediate stop >/dev/null 2>&1 || true", bin_.string()));
  } catch (...) {
    // Already stopped.
  }
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

void OwnPostgres::Restart() {
  Run(fmt::format("'{}/pg_ctl' -D data -l server.log -w -t 60 -m fast restart >/dev/null", bin_.string()));
}

void OwnPostgres::BeginSmartShutdown() {
  Run(fmt::format("'{}/pg_ctl' -D data -m smart -W stop >/dev/null", bin_.string()));
}

platform::Failure OwnPostgres::FirstRefusedLogin() {
  // Up to 200 attempts 50 ms apart, about ten seconds in all; a login that succeeds is not kept
  // and is tried again.
  for (int attempt = 0; attempt < 200; ++attempt) {
    try {
      db::Connect("odbc:" + connection_string_, folder_);
    } catch (const platform::Failure& failure) {
      return failure;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the server kept taking logins");
}

void OwnPostgres::Run(const std::string& command) const {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot start: " + command);
  if (child == 0) {
    if (::geteuid() == 0) {
      const passwd* owner = ::getpwnam("postgres");
      // The group is set before the user, because once setuid drops root, setgid is no longer
      // permitted; exit code 126 reports a failed switch.
      if (owner == nullptr || ::setgid(owner->pw_gid) != 0 || ::setuid(owner->pw_uid) != 0) ::_exit(126);
    }
    if (::chdir(folder_.c_str()) != 0) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // Any ending other than a normal exit with zero, including death by a signal, counts as failure.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

}  // namespace test_support
