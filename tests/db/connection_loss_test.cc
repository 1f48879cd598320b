// Which failures mean a lost link to the database (try again) and which a refusal (fail now):
// against the real PostgreSQL and MariaDB servers of the tests, a PostgreSQL server of the test's
// own that is stopped and restarted, and the rules of the products that cannot be tried here.

#include "db/connection_loss.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/database.h"
#include "support/caught_failure.h"
#ifndef _WIN32
#include "support/own_postgres.h"
#include "support/tcp_relay.h"
#endif

namespace {

using db::ConnectionLoss;

const char* Name(ConnectionLoss loss) {
  switch (loss) {
    case ConnectionLoss::kNone: return "not a loss";
    case ConnectionLoss::kLost: return "lost";
    case ConnectionLoss::kUnknownHost: return "unknown host";
  }
  return "?";
}

#ifndef _WIN32
using test_support::CaughtFailure;

int PortOf(const std::string& connection_string) {
  std::smatch match;
  if (!std::regex_search(connection_string, match, std::regex("Port=(\\d+)"))) {
    throw std::runtime_error("no port in " + connection_string);
  }
  return std::stoi(match[1]);
}

std::string WithPort(const std::string& connection_string, int port) {
  return std::regex_replace(connection_string, std::regex("Port=\\d+"), fmt::format("Port={}", port));
}

std::unique_ptr<db::Connection> Open(const std::string& odbc) { return db::Connect("odbc:" + odbc, "."); }

// What the failure of `action` says of the link, by the rules of `product` (nullptr: before any
// login, by every product's rules), and the failure's SQLSTATE, native error and message.
std::string LossOf(const std::function<void()>& action, const db::Product* product) {
  const platform::Failure failure = CaughtFailure(action);
  return fmt::format("{} <- [{} {}] {}", Name(db::ConnectionLossOf(failure, product)), failure.context().sqlstate,
                     failure.context().native_error, failure.what());
}

// The verdict alone, to compare, from what LossOf() gives.
std::string Verdict(const std::string& loss_of) { return loss_of.substr(0, loss_of.find(" <- ")); }

class PostgresLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("DAILYFILL_TEST_PG");
    if (server == nullptr) GTEST_FAIL() << "DAILYFILL_TEST_PG is not set: run under scripts/with-servers";
    server_ = std::string(server) + ";Database=postgres";
  }
  std::string server_;
};

TEST_F(PostgresLinkTest, FailuresOfTheSharedServer) {
  const db::Product& postgres = db::ProductNamed("PostgreSQL");
  std::string wrong_password = std::regex_replace(server_, std::regex("Pwd=[^;]*"), "Pwd=wrong-password");
  std::string unknown_host = std::regex_replace(server_, std::regex("Server=[^;]*"), "Server=no-such-host.invalid");
  test_support::TcpRelay relay(PortOf(server_));
  struct Case {
    std::string name;
    std::function<void()> action;
    const db::Product* product;  // known once a login succeeded
    ConnectionLoss expected;
  };
  const std::vector<Case> cases{
      {"a session the administrator ended (57P01)",
       [&] {
         auto connection = Open(server_);
         auto killer = Open(server_);
         auto pid = connection->Query("select pg_backend_pid()", 1);
         pid->Next();
         killer->Execute(fmt::format("select pg_terminate_backend({})", pid->Get(0).AsText()));
         connection->Query("select 1", 1);
       },
       &postgres, ConnectionLoss::kLost},
      {"a link cut in the middle",
       [&] {
         relay.Open();
         auto connection = Open(WithPort(server_, relay.port()));
         relay.Close();
         connection->Query("select 1", 1);
       },
       &postgres, ConnectionLoss::kLost},
      {"no server on the port", [&] { Open(WithPort(server_, relay.port())); }, nullptr, ConnectionLoss::kLost},
      {"no server on the port, seen after a login", [&] { Open(WithPort(server_, relay.port())); }, &postgres,
       ConnectionLoss::kLost},
      {"a host name that does not resolve", [&] { Open(unknown_host); }, nullptr, ConnectionLoss::kUnknownHost},
      {"a refused login", [&] { Open(wrong_password); }, nullptr, ConnectionLoss::kNone},
      {"a refused login, seen after a login", [&] { Open(wrong_password); }, &postgres, ConnectionLoss::kNone},
      {"an unknown driver", [&] { Open("Driver={No Such Driver};Server=127.0.0.1"); }, nullptr, ConnectionLoss::kNone},
      {"a failed statement", [&] { Open(server_)->Query("select * from no_such_table", 1); }, &postgres,
       ConnectionLoss::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string loss = LossOf(c.action, c.product);
    EXPECT_EQ(Verdict(loss), Name(c.expected)) << loss;
  }
}

// A server that restarts or shuts down, of the test's own: the shared one must stay up.
TEST_F(PostgresLinkTest, FailuresOfAServerThatStopsOrRestarts) {
  test_support::OwnPostgres own;
  const db::Product& postgres = db::ProductNamed("PostgreSQL");
  {
    SCOPED_TRACE("a session open during a fast restart (57P01)");
    auto connection = Open(own.connection_string());
    own.Restart();
    const std::string loss = LossOf([&] { connection->Query("select 1", 1); }, &postgres);
    EXPECT_EQ(Verdict(loss), "lost") << loss;
  }
  {
    // The server's 57P03 reaches the program as psqlODBC's 08001 with the server's text.
    SCOPED_TRACE("a login while the server shuts down");
    auto held = Open(own.connection_string());  // a smart shutdown waits for it
    own.BeginSmartShutdown();
    const platform::Failure failure = own.FirstRefusedLogin();
    EXPECT_NE(std::string(failure.what()).find("the database system is shutting down"), std::string::npos)
        << failure.what();
    EXPECT_EQ(db::ConnectionLossOf(failure, nullptr), ConnectionLoss::kLost) << failure.what();
    EXPECT_EQ(db::ConnectionLossOf(failure, &postgres), ConnectionLoss::kLost) << failure.what();
  }
}

class MariadbLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("DAILYFILL_TEST_MARIADB");
    if (server == nullptr) GTEST_FAIL() << "DAILYFILL_TEST_MARIADB is not set: run under scripts/with-servers";
    server_ = server;
  }
  std::string server_;
};

// MariaDB Connector/ODBC reports a refused connect and an unknown host as HY000, and a broken link
// too where its first write fails (a statement handle closed after the cut writes first, and the
// next statement's write finds the socket gone): only the native codes tell them.
TEST_F(MariadbLinkTest, FailuresOfTheSharedServer) {
  const db::Product& mariadb = db::ProductNamed("MariaDB");
  std::string wrong_password = std::regex_replace(server_, std::regex("Pwd=[^;]*"), "Pwd=wrong-password");
  std::string unknown_host = std::regex_replace(server_, std::regex("Server=[^;]*"), "Server=no-such-host.invalid");
  test_support::TcpRelay relay(PortOf(server_));
  struct Case {
    std::string name;
    std::function<void()> action;
    const db::Product* product;  // known once a login succeeded
    ConnectionLoss expected;
  };
  const std::vector<Case> cases{
      {"a session the administrator killed",
       [&] {
         auto connection = Open(server_);
         auto killer = Open(server_);
         auto id = connection->Query("select connection_id()", 1);
         id->Next();
         killer->Execute("kill connection " + id->Get(0).AsText());
         connection->Query("select 1", 1);
       },
       &mariadb, ConnectionLoss::kLost},
      {"a link cut while the session was idle",
       [&] {
         relay.Open();
         auto connection = Open(WithPort(server_, relay.port()));
         relay.Close();
         connection->Query("select 1", 1);
       },
       &mariadb, ConnectionLoss::kLost},
      {"a link cut while a cursor was open, the cursor closed after",
       [&] {
         relay.Open();
         auto connection = Open(WithPort(server_, relay.port()));
         auto cursor = connection->Query("select 1", 1);
         cursor->Next();
         relay.Close();
         cursor.reset();
         connection->Query("select 1", 1);
       },
       &mariadb, ConnectionLoss::kLost},
      {"no server on the port", [&] { Open(WithPort(server_, relay.port())); }, nullptr, ConnectionLoss::kLost},
      {"no server on the port, seen after a login", [&] { Open(WithPort(server_, relay.port())); }, &mariadb,
       ConnectionLoss::kLost},
      {"a host name that does not resolve", [&] { Open(unknown_host); }, nullptr, ConnectionLoss::kUnknownHost},
      {"a refused login", [&] { Open(wrong_password); }, nullptr, ConnectionLoss::kNone},
      {"a refused login, seen after a login", [&] { Open(wrong_password); }, &mariadb, ConnectionLoss::kNone},
      {"an unknown database", [&] { Open(server_ + ";Database=no_such_database"); }, nullptr, ConnectionLoss::kNone},
      {"a failed statement", [&] { Open(server_)->Query("select * from mysql.no_such_table", 1); }, &mariadb,
       ConnectionLoss::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string loss = LossOf(c.action, c.product);
    EXPECT_EQ(Verdict(loss), Name(c.expected)) << loss;
  }
}

#endif  // _WIN32

// Failures that cannot be caused here: Oracle's by native error code, whatever SQLSTATE its
// driver gives them, and a PostgreSQL server process crashing.
TEST(ProductLinkRulesTest, FailuresThatCannotBeCausedHere) {
  struct Case {
    std::string product;
    long native_error;
    std::string sqlstate;
    std::string cause;
    ConnectionLoss expected;
  };
  const std::vector<Case> cases{
      {"Oracle", 3113, "HY000", "ORA-03113: end-of-file on communication channel", ConnectionLoss::kLost},
      {"Oracle", 1033, "HY000", "ORA-01033: ORACLE initialization or shutdown in progress", ConnectionLoss::kLost},
      {"Oracle", 12541, "08001", "ORA-12541: TNS:no listener", ConnectionLoss::kLost},
      {"Oracle", 12545, "08001", "ORA-12545: Connect failed because target host or object does not exist",
       ConnectionLoss::kUnknownHost},
      {"Oracle", 1017, "28000", "ORA-01017: invalid username/password; logon denied", ConnectionLoss::kNone},
      {"Oracle", 942, "42S02", "ORA-00942: table or view does not exist", ConnectionLoss::kNone},
      // The same code means something else to another product.
      {"MariaDB", 3113, "HY000", "error 3113", ConnectionLoss::kNone},
      {"PostgreSQL", 0, "57P02", "FATAL: terminating connection because of crash of another server process",
       ConnectionLoss::kLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product + ": " + c.cause);
    const platform::Failure failure(
        platform::FailureContext{.cause = c.cause, .sqlstate = c.sqlstate, .native_error = c.native_error});
    EXPECT_EQ(Name(db::ConnectionLossOf(failure, &db::ProductNamed(c.product))), std::string(Name(c.expected)));
  }
}

// Before any login every product's rules are asked: the codes one product lists must not make
// another product's refused login a loss. (Oracle's ORA-01045 is MariaDB's 1045, a login denied
// to both.)
TEST(ProductLinkRulesTest, RefusedLoginsBeforeAnyLoginAreNoLoss) {
  struct Case {
    long native_error;
    std::string sqlstate;
    std::string cause;
  };
  const std::vector<Case> cases{
      {1017, "28000", "ORA-01017: invalid username/password; logon denied"},
      {1045, "HY000", "ORA-01045: user DAILYFILL lacks CREATE SESSION privilege; logon denied"},
      {1045, "28000", "Access denied for user 'dailyfill'@'127.0.0.1' (using password: YES)"},
      {1044, "42000", "Access denied for user 'dailyfill'@'%' to database 'station'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    const platform::Failure failure(
        platform::FailureContext{.cause = c.cause, .sqlstate = c.sqlstate, .native_error = c.native_error});
    EXPECT_EQ(Name(db::ConnectionLossOf(failure, nullptr)), std::string(Name(ConnectionLoss::kNone)));
  }
}

}  // namespace
