#include "db/product.h"

#include <algorithm>
#include <cctype>

namespace db {
namespace {

// `text` as a MySQL string literal: a quote or a backslash doubled.
std::string MysqlLiteral(std::string_view text) {
  std::string literal = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') literal += c;
    literal += c;
  }
  return literal + "'";
}

// MariaDB and MySQL keep each table in an engine of its own choosing; Aria and MyISAM take a
// ROLLBACK without a word and keep the rows. A view has no engine, and an engine not loaded is not
// listed: both give NULL.
std::string MysqlTableTransactionsQuery(std::string_view table_name) {
  return "select t.engine, e.transactions, t.table_type from information_schema.tables t"
         " left join information_schema.engines e on e.engine = t.engine"
         " where t.table_schema = database() and t.table_name = " +
         MysqlLiteral(table_name);
}

constexpr std::string_view kMysqlCurrentTables =
    "select table_name from information_schema.tables where table_schema = database()";

const std::vector<Product>& Products() {
  static const std::vector<Product> products{
      {.keys = {"sqlite"},
       .dialect = "sqlite",
       .current_tables_query = "select name from sqlite_master where type = 'table'",
       .multi_row_inserts = true},
      {.keys = {"postgres"},
       .dialect = "postgresql",
       .current_tables_query =
           "select table_name from information_schema.tables where table_schema = current_schema()",
       .multi_row_inserts = true,
       .link_loss =
           {// 57P01 a session ended by an administrator or a fast shutdown, 57P02 a crash of
            // another server process, 57P03 a server starting up or shutting down.
            .sqlstates = {"08", "57P01", "57P02", "57P03"},
            // psqlODBC reports every login the server refuses as 08001, with the server's text:
            // a server starting up or shutting down (57P03) is told by its text.
            .texts = {"the database system is ", "server closed the connection unexpectedly"},
            .refusal_texts = {"FATAL:"},
            .unknown_host_texts = {"could not translate host name"}}},
      {.keys = {"oracle"},
       .dialect = "oracle",
       .current_tables_query = "select table_name from user_tables",
       .link_loss = {.sqlstates = {"08"},
                     // End of file on the channel, not connected, connection lost, initialisation
                     // or shutdown in progress, not available, the service or instance not known
                     // to the listener yet, TNS packet failure, no listener.
                     .native_errors = {3113, 3114, 3135, 1033, 1034, 1089, 12514, 12528, 12537, 12541},
                     // The connect's host does not exist.
                     .unknown_host_native_errors = {12545}}},
      // MySQL and MariaDB, its fork, which still names itself MySQL through some drivers.
      {.keys = {"mariadb", "mysql"},
       .current_tables_query = kMysqlCurrentTables,
       .table_transactions_query = MysqlTableTransactionsQuery,
       .link_loss = {.sqlstates = {"08"},
                     // MariaDB Connector/ODBC reports a refused connect (2002, over TCP too) and
                     // a write on a broken link (5014) as HY000; a gone server (2006) and a link
                     // lost during a statement (2013) come as 08S01 from it, not from every driver.
                     // An access denied (1045) stays a refusal.
                     .native_errors = {2002, 2006, 2013, 5014},
                     // Unknown server host.
                     .unknown_host_native_errors = {2005}},
       // Data truncated, incorrect value.
       .value_changed_native_errors = {1265, 1366}},
      // Any other product.
      {.link_loss = {.sqlstates = {"08"}}},
  };
  return products;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

const Product& ProductNamed(std::string_view dbms_name) {
  const std::vector<Product>& products = Products();
  const auto found = std::find_if(products.begin(), products.end() - 1, [&](const Product& product) {
    return std::any_of(product.keys.begin(), product.keys.end(),
                       [&](std::string_view key) { return ContainsIgnoringCase(dbms_name, key); });
  });
  return *found;
}

const std::vector<Product>& KnownProducts() { return Products(); }

}  // namespace db
