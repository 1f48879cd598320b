#pragma once
// What the program knows of each database product it meets, in one place: how to list the tables
// of the current schema, whether a table may lack the store's transactions and how to ask, how row
// writers send a batch by default, which SQL dialect the campaign statements are rewritten into,
// and which failures mean that the link to the database was lost (try again later) rather than
// refused (fail now). A connection works out its product once, from the name its driver reports.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// Failures that mean the database could not be reached or the link to it broke.
struct LinkLossRules {
  // SQLSTATEs, or SQLSTATE classes given by their two characters ("08").
  std::vector<std::string_view> sqlstates = {};
  // The driver's native error codes (Oracle's ORA-03113 is 3113).
  std::vector<std::int32_t> native_errors = {};
  // Texts in the driver's message that mean a lost link whatever its SQLSTATE.
  std::vector<std::string_view> texts = {};
  // Texts that make a failure of one of the SQLSTATE classes in `sqlstates` a refusal (a login
  // the server refused), unless the message also holds one of `texts`. A SQLSTATE listed whole
  // is a lost link whatever its text.
  std::vector<std::string_view> refusal_texts = {};
  // Texts and native codes of a server's host name that does not resolve: a lost link too, but
  // one that the caller may tell apart.
  std::vector<std::string_view> unknown_host_texts = {};
  std::vector<std::int32_t> unknown_host_native_errors = {};
};

struct Product {
  // One of them found in the product name the driver reports, letter case ignored ("postgres" in
  // "PostgreSQL"); none for the description of a product not listed.
  std::vector<std::string_view> keys = {};
  // The dialect the campaign statements are rewritten into ("oracle", "postgresql", "sqlite");
  // empty where none fits.
  std::string_view dialect = {};
  // A query whose first column lists the tables of the connection's current database or schema;
  // empty where the catalog is not known.
  std::string_view current_tables_query = {};
  // For a store whose tables may each lack transactions: the query, for the table whose name is
  // given as a string literal, of one row: the table's engine, 'YES' when it rolls back ('NO' when
  // not, NULL when the store cannot tell), and 'VIEW' for a view. Null where every table rolls
  // back as the store does.
  std::string (*table_transactions_query)(std::string_view table_name) = nullptr;
  // Whether row writers in the automatic insert mode send a batch as one multi-row insert: faster
  // where the driver runs a parameter array a row at a time (psqlODBC) or commits each of its
  // rows (the SQLite driver).
  bool multi_row_inserts = false;
  LinkLossRules link_loss = {};
  // Native codes of the warnings by which the store says it cut or converted a value on the way
  // in, besides ODBC's SQLSTATEs 01004, 01S07 and 22001 (MariaDB outside strict mode: 1265, 1366).
  std::vector<std::int32_t> value_changed_native_errors = {};
};

// The description of the product whose driver reports `dbms_name` ("PostgreSQL", "SQLite",
// "Oracle", "MariaDB", "MySQL"); for any other product one that knows nothing of it beyond
// SQLSTATE class 08.
const Product& ProductNamed(std::string_view dbms_name);

// Every product described, the one for products not listed last.
const std::vector<Product>& KnownProducts();

}  // namespace db
