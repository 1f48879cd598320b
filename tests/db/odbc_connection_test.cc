// The ODBC driver against real drivers: SQLite's through its ODBC driver, and PostgreSQL through
// psqlODBC on the server scripts/test starts.

#include "db/odbc_connection.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <fmt/format.h>

#include "platform/failure.h"
#include "support/caught_failure.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

namespace {

using db::OdbcInsertMode;
using db::Value;
using test_support::Backend;
using test_support::CaughtFailure;
using test_support::FailureText;
using test_support::TempFolder;
using test_support::TestDatabase;

const std::vector<std::string> kInfColumns{"Набор(Да/Нет)", "Телефон1 (#)", "Резерв", "Результат"};
// Every way of sending rows works on every driver, whichever the product would choose.
const std::vector<OdbcInsertMode> kInsertModes{OdbcInsertMode::kAuto, OdbcInsertMode::kMultiRowValues,
                                               OdbcInsertMode::kParameterArray, OdbcInsertMode::kSingleRow};

std::string ModeName(OdbcInsertMode mode) {
  switch (mode) {
    case OdbcInsertMode::kAuto: return "the product's way";
    case OdbcInsertMode::kParameterArray: return "parameter arrays";
    case OdbcInsertMode::kMultiRowValues: return "multi-row inserts";
    case OdbcInsertMode::kSingleRow: return "one row per execution";
  }
  return "?";
}

const std::string kSelectInf =
    R"sql(select "Набор(Да/Нет)", "Телефон1 (#)", "Резерв", "Результат", "Попыток" from Inf order by "Телефон1 (#)")sql";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every row of a query as values, read `fetch_rows` at a time.
std::vector<std::vector<Value>> ReadAll(db::Connection& connection, const std::string& sql, int fetch_rows = 100) {
  std::vector<std::vector<Value>> rows;
  auto cursor = connection.Query(sql, fetch_rows);
  while (cursor->Next()) {
    auto& row = rows.emplace_back();
    for (std::size_t i = 0; i < cursor->ColumnNames().size(); ++i) row.push_back(cursor->Get(i));
  }
  return rows;
}

// The job runs from cron without a locale, while psqlODBC sets the process's character type
// from the environment when it connects: tests of text start from the bare "C" locale.
class ClassicLocale {
 public:
  ClassicLocale() : saved_(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "C"); }
  ~ClassicLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }

 private:
  std::string saved_;
};

class OdbcConnectionTest : public testing::TestWithParam<Backend> {
 protected:
  // The program's own connection to `database`, apart from the one that seeds and checks.
  static std::unique_ptr<db::Connection> Open(const TestDatabase& database) {
    return db::Connect(database.connection_string(), std::filesystem::current_path());
  }
  // A connection whose writers send batches `mode`'s way, whatever the product.
  static std::unique_ptr<db::Connection> Open(const TestDatabase& database, OdbcInsertMode mode) {
    const std::string& text = database.connection_string();
    return db::ConnectOdbc(text.substr(text.find(':') + 1), {.insert_mode = mode});
  }

  TempFolder folder_;
};

TEST_P(OdbcConnectionTest, ReportsTheProduct) {
  TestDatabase database(GetParam(), folder_.path(), "station");
  EXPECT_EQ(Open(database)->DbmsName(), GetParam() == Backend::kPostgresOdbc ? "PostgreSQL" : "SQLite");
}

// Phones are numbers in the campaign database (INTEGER in SQLite, numeric(15) in PostgreSQL, a
// NUMBER in Oracle): each must come back as the exact whole number, never cut or as a float.
TEST_P(OdbcConnectionTest, ReadsWholeNumbersExactly) {
  TestDatabase database(GetParam(), folder_.path(), "campaign");
  struct Case {
    int user_id;
    const char* phone;  // as written in SQL
    Value expected;
  };
  const std::vector<Case> cases{
      {1, "79161234567", Value(std::int64_t{79161234567})},
      {2, "999999999999999", Value(std::int64_t{999999999999999})},
      {3, "0", Value(std::int64_t{0})},
      {4, "-42", Value(std::int64_t{-42})},
      {5, "null", Value()},
  };
  for (const auto& c : cases) {
    database.Execute(fmt::format("insert into lst_obz_cur_mnt (user_id, phone) values ({}, {})", c.user_id, c.phone));
  }
  const auto rows = ReadAll(*Open(database), "select user_id, phone from lst_obz_cur_mnt order by user_id");
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].phone);
    EXPECT_EQ(rows[i][0], Value(std::int64_t{cases[i].user_id}));
    EXPECT_EQ(rows[i][1], cases[i].expected);
  }
  EXPECT_EQ(rows[0][1].AsText(), "79161234567");
}

TEST_P(OdbcConnectionTest, KeepsCyrillicNamesAndTextThroughInsertAndQuery) {
  ClassicLocale classic;
  for (const OdbcInsertMode mode : kInsertModes) {
    SCOPED_TRACE(ModeName(mode));
    TempFolder folder;
    TestDatabase database(GetParam(), folder.path(), "station");
    auto connection = Open(database, mode);
    auto writer = connection->InsertInto("Inf", kInfColumns);
    writer->Add({Value("Д"), Value("79161234567"), Value("Иванов Иван; 'кавычки' \"двойные\""), Value()});
    writer->Add({Value("Н"), Value(std::int64_t{79031112233}), Value(""), Value("Ошибка")});
    writer->Finish();

    std::vector<std::string> names = kInfColumns;
    names.push_back("Попыток");
    EXPECT_EQ(connection->Query(kSelectInf, 10)->ColumnNames(), names);
    const std::vector<std::vector<Value>> expected{
        {Value("Н"), Value("79031112233"), Value(""), Value("Ошибка"), Value(std::int64_t{0})},
        {Value("Д"), Value("79161234567"), Value("Иванов Иван; 'кавычки' \"двойные\""), Value(), Value(std::int64_t{0})},
    };
    EXPECT_EQ(ReadAll(*connection, kSelectInf), expected);
  }
}

// Rows cross batch and rowset boundaries: none lost, none repeated, order kept.
TEST_P(OdbcConnectionTest, WritesAndReadsRowsAcrossBatchesAndRowsets) {
  struct Case {
    int rows;
    int fetch_rows;
    OdbcInsertMode mode;
  };
  const std::vector<Case> cases{
      {0, 20, OdbcInsertMode::kAuto},
      {1, 1, OdbcInsertMode::kAuto},
      {45, 20, OdbcInsertMode::kAuto},
      {40, 20, OdbcInsertMode::kAuto},
      {1234, 500, OdbcInsertMode::kMultiRowValues},
      {1234, 7, OdbcInsertMode::kParameterArray},
      {501, 20, OdbcInsertMode::kSingleRow},
  };
  for (const Case c : cases) {
    SCOPED_TRACE(fmt::format("{} rows, {} per fetch, {}", c.rows, c.fetch_rows, ModeName(c.mode)));
    TempFolder folder;
    TestDatabase database(GetParam(), folder.path(), "station");
    auto connection = Open(database, c.mode);
    auto writer = connection->InsertInto("Inf", kInfColumns);
    std::vector<std::vector<Value>> expected;
    for (int i = 0; i < c.rows; ++i) {
      std::vector<Value> row{Value("Д"), Value(fmt::format("7916{:07}", i)), Value(fmt::format("Абонент №{}", i)),
                             i % 3 == 0 ? Value() : Value("Занято")};
      writer->Add(row);
      row.emplace_back(std::int64_t{0});
      expected.push_back(std::move(row));
    }
    writer->Finish();
    EXPECT_EQ(ReadAll(*connection, kSelectInf, c.fetch_rows), expected);
  }
}

TEST_P(OdbcConnectionTest, WritesNumbersIntoNumberColumns) {
  for (const OdbcInsertMode mode : kInsertModes) {
    SCOPED_TRACE(ModeName(mode));
    TempFolder folder;
    TestDatabase database(GetParam(), folder.path(), "campaign");
    auto connection = Open(database, mode);
    auto writer = connection->InsertInto("lst_obz_cur_mnt", {"user_id", "phone", "deb_status"});
    writer->Add({Value(std::int64_t{7}), Value(std::int64_t{79161234567}), Value("A")});
    writer->Add({Value(std::int64_t{8}), Value(), Value()});
    writer->Finish();
    EXPECT_EQ(database.Rows("select user_id, phone, deb_status from lst_obz_cur_mnt order by user_id"),
              (std::vector<std::vector<std::string>>{{"7", "79161234567", "A"}, {"8", "<null>", "<null>"}}));
  }
}

// Unbounded text is read piece by piece; a value longer than one piece must arrive whole.
TEST_P(OdbcConnectionTest, ReadsLongTextWhole) {
  TestDatabase database(GetParam(), folder_.path(), "station");
  database.Execute("create table notes (id integer, body text)");
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += i % 100 == 99 ? "\n" : "ж";
  auto connection = Open(database);
  auto writer = connection->InsertInto("notes", {"id", "body"});
  writer->Add({Value(std::int64_t{1}), Value(long_text)});
  writer->Add({Value(std::int64_t{2}), Value()});
  writer->Add({Value(std::int64_t{3}), Value("кратко")});
  writer->Finish();
  const auto rows = ReadAll(*connection, "select id, body from notes order by id", 10);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].AsText().size(), long_text.size());
  EXPECT_EQ(rows[0][1], Value(long_text));
  EXPECT_TRUE(rows[1][1].IsNull());
  EXPECT_EQ(rows[2][1], Value("кратко"));
}

// SQLite keeps text longer than a column's declared width: reading it fails rather than cut it.
TEST_P(OdbcConnectionTest, RefusesToCutTextLongerThanTheDeclaredWidth) {
  if (GetParam() != Backend::kSqliteOdbc) GTEST_SKIP() << "PostgreSQL enforces declared widths";
  TestDatabase database(GetParam(), folder_.path(), "station");
  database.Execute(fmt::format(R"sql(insert into Inf ("Резерв") values ('{}'))sql", std::string(300, 'x')));
  const std::string failure = FailureText([&] { ReadAll(*Open(database), R"sql(select "Резерв" from Inf)sql"); });
  EXPECT_TRUE(Contains(failure, "Резерв")) << failure;
}

// Column names are quoted with the driver's quote, which doubles inside a name.
TEST_P(OdbcConnectionTest, QuotesColumnNamesHoldingTheQuote) {
  TestDatabase database(GetParam(), folder_.path(), "station");
  database.Execute(R"sql(create table odd ("a""b" varchar(40), "c d" varchar(40)))sql");
  auto connection = Open(database);
  auto writer = connection->InsertInto("odd", {"a\"b", "c d"});
  writer->Add({Value("x'); drop table odd; --"), Value("y")});
  writer->Finish();
  EXPECT_EQ(database.Rows(R"sql(select "a""b", "c d" from odd)sql"),
            (std::vector<std::vector<std::string>>{{"x'); drop table odd; --", "y"}}));
}

TEST_P(OdbcConnectionTest, RollbackDiscardsAndCommitKeepsAppendedRows) {
  for (const OdbcInsertMode mode : kInsertModes) {
    SCOPED_TRACE(ModeName(mode));
    TempFolder folder;
    TestDatabase database(GetParam(), folder.path(), "station");
    auto connection = Open(database, mode);
    auto append = [&](const std::string& phone) {
      auto writer = connection->InsertInto("Inf", kInfColumns);
      writer->Add({Value("Д"), Value(phone), Value(), Value()});
      writer->Add({Value("Д"), Value(phone + "1"), Value(), Value()});
      writer->Finish();
    };
    connection->Begin();
    append("100");
    connection->Rollback();
    connection->Begin();
    append("200");
    connection->Commit();
    append("300");  // autocommit again after the transaction
    EXPECT_EQ(database.Rows(R"sql(select "Телефон1 (#)" from Inf order by 1)sql"),
              (std::vector<std::vector<std::string>>{{"200"}, {"2001"}, {"300"}, {"3001"}}));
  }
}

// A session that ends inside a transaction rolls it back quietly.
TEST_P(OdbcConnectionTest, ClosingInsideATransactionDiscardsItsRows) {
  TestDatabase database(GetParam(), folder_.path(), "station");
  {
    auto connection = Open(database);
    connection->Begin();
    auto writer = connection->InsertInto("Inf", kInfColumns);
    writer->Add({Value("Д"), Value("100"), Value(), Value()});
    writer->Finish();
  }
  EXPECT_TRUE(database.Rows("select * from Inf").empty());
}

TEST_P(OdbcConnectionTest, ExecutesCommandsThatTouchNoRows) {
  TestDatabase database(GetParam(), folder_.path(), "station");
  auto connection = Open(database);
  EXPECT_NO_THROW(connection->Execute("delete from Inf"));
  EXPECT_NO_THROW(connection->Execute(R"sql(update Inf set "Резерв" = 'x' where "Попыток" > 5)sql"));
}

TEST_P(OdbcConnectionTest, FailuresCarryTheDriversMessage) {
  TestDatabase database(GetParam(), folder_.path(), "station");
  auto connection = Open(database);
  for (const auto& failure : std::vector<std::function<void()>>{
           [&] { connection->Execute("delete from no_such_table"); },
           [&] { connection->Query("select * from no_such_table", 10); },
           [&] {
             auto writer = connection->InsertInto("no_such_table", {"a"});
             writer->Add({Value("1")});
             writer->Finish();
           },
       }) {
    const std::string message = FailureText(failure);
    EXPECT_TRUE(Contains(message, "no_such_table")) << message;
  }
  auto writer = connection->InsertInto("Inf", kInfColumns);
  EXPECT_THROW(writer->Add({Value("Д")}), std::logic_error);
  // A row refused in the middle of a batch fails the batch, in every way of sending it.
  database.Execute("create table strict (id integer not null)");
  for (const OdbcInsertMode mode : kInsertModes) {
    auto strict = Open(database, mode)->InsertInto("strict", {"id"});
    const std::string failure = FailureText([&] {
      for (const Value& id : {Value(std::int64_t{1}), Value(), Value(std::int64_t{3})}) strict->Add({id});
      strict->Finish();
    });
    EXPECT_TRUE(Contains(failure, "id")) << ModeName(mode) << ": " << failure;
  }
  // The connection stays usable after a failed statement.
  EXPECT_EQ(ReadAll(*connection, "select count(*) from Inf").at(0).at(0).AsInteger(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcConnectionTest, testing::Values(Backend::kSqliteOdbc, Backend::kPostgresOdbc),
                         test_support::BackendTestName);

TEST(WithDeclareFetch, AddsOnlyTheKeysTheConnectionStringLacks) {
  const struct {
    const char* connection_string;
    const char* streamed;
  } cases[] = {
      {"DSN=campaign", "DSN=campaign;UseDeclareFetch=1;Fetch=50"},
      {"DSN=campaign;", "DSN=campaign;UseDeclareFetch=1;Fetch=50"},
      {"DSN=campaign;usedeclarefetch=0", "DSN=campaign;usedeclarefetch=0;Fetch=50"},
      {"DSN=campaign;Fetch=1000", "DSN=campaign;Fetch=1000;UseDeclareFetch=1"},
      // psqlODBC's short names for the same keys
      {"DSN=campaign;B6=1;A7=7", "DSN=campaign;B6=1;A7=7"},
      // a password that looks like a key sets nothing
      {"DSN=campaign;Pwd={x;Fetch=3}", "DSN=campaign;Pwd={x;Fetch=3};UseDeclareFetch=1;Fetch=50"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::WithDeclareFetch(c.connection_string, 50), c.streamed) << c.connection_string;
}

// A connection that reads long results has psqlODBC fetch them through a cursor, `fetch_rows` at
// a time, rather than hold the whole result; the connection string may still say otherwise.
TEST(OdbcConnectTest, PsqlOdbcReadsLongResultsThroughACursor) {
  TempFolder folder;
  TestDatabase database(Backend::kPostgresOdbc, folder.path(), "campaign");
  database.Execute("insert into lst_obz_cur_mnt (user_id, phone) select n, 79160000000 + n from generate_series(1, 100) n");
  const std::string text = database.connection_string().substr(std::string("odbc:").size());
  const struct {
    std::string connection_string;
    bool reads_long_results;
    bool fetches;  // whether reading on took more round trips, as the server recorded them
  } cases[] = {
      {text, true, true},
      {text, false, false},
      {text + ";UseDeclareFetch=0", true, false},
  };
  int reader_number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection_string + (c.reads_long_results ? ", long results" : ""));
    auto reader = db::ConnectOdbc(c.connection_string, {.fetch_rows = 7, .reads_long_results = c.reads_long_results});
    const std::string tag = fmt::format("dailyfill-reader-{}", ++reader_number);
    reader->Execute("set application_name = '" + tag + "'");
    auto cursor = reader->Query("select user_id from lst_obz_cur_mnt order by user_id", 7);
    int rows = 0;
    while (rows < 50 && cursor->Next()) ++rows;  // well past the first round trip
    const auto activity = database.Rows("select query from pg_stat_activity where application_name = '" + tag + "'");
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(Contains(activity[0][0], "fetch 7 in"), c.fetches) << activity[0][0];
    while (cursor->Next()) ++rows;
    EXPECT_EQ(rows, 100);
  }
}

// A connection that fails names the driver's reason, never the password it was given.
TEST(OdbcConnectTest, FailsWithTheDriversMessageButNotThePassword) {
  const std::string password = "s3cret-Pa55word";
  struct Case {
    std::string name;
    std::string connection_string;
    std::string reason;    // part of the driver's message
    std::string sqlstate;  // kept as data, so that callers can tell the kinds of failure apart
  };
  std::vector<Case> cases{
      {"unknown DSN", "DSN=dailyfill_no_such_dsn;UID=someone;PWD=" + password, "IM002", "IM002"},
      {"closed port", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Uid=dailyfill;Pwd={" + password + "}",
       "08001", "08001"},
  };
  if (const char* server = std::getenv("DAILYFILL_TEST_PG")) {
    std::string wrong = server;
    wrong = wrong.substr(0, wrong.find("Pwd=")) + "Pwd=" + password + ";Database=postgres";
    // psqlODBC reports a refused login in the connection class too, not as 28000.
    cases.push_back({"wrong password", wrong, "password", "08001"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Failure failure = CaughtFailure([&] { db::ConnectOdbc(c.connection_string); });
    const std::string message = failure.what();
    EXPECT_TRUE(Contains(message, c.reason)) << message;
    EXPECT_FALSE(Contains(message, password)) << message;
    EXPECT_EQ(failure.context().sqlstate, c.sqlstate) << message;
  }
}

}  // namespace

#ifndef _WIN32
namespace {

// unixODBC made the user's DSN file, empty, wherever it was missing (the service account's home is
// the working folder); an operator's own file still serves its DSNs, untouched.
TEST(OdbcUserDsnsTest, NoUserDsnFileIsLeftAndAnOperatorsOwnStillServes) {
  TempFolder folder;
  TestDatabase database(Backend::kSqliteOdbc, folder.path(), "station");
  database.Execute("insert into Inf (\"Телефон1 (#)\") values ('79160000001')");
  const char* saved = std::getenv("ODBCINI");
  const std::optional<std::string> saved_value = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  const std::filesystem::path user_file = folder.path() / ".odbc.ini";

  ::setenv("ODBCINI", user_file.c_str(), 1);
  db::Connect(database.connection_string(), folder.path())->Query("select 1", 1);
  EXPECT_FALSE(std::filesystem::exists(user_file));

  const std::string dsns = fmt::format("[dailyfill_user_dsn]\nDriver=SQLite3\nDatabase={}\n",
                                       (folder.path() / "station.db").string());
  std::ofstream(user_file) << dsns;
  ::setenv("ODBCINI", user_file.c_str(), 1);
  std::vector<std::vector<Value>> rows;
  {
#if defined(__SANITIZE_ADDRESS__)
    // The SQLite ODBC driver leaks a small list of its own at a connection by DSN (the allocations
    // are made inside libsqlite3odbc.so, under SQLDriverConnectW); not this program's to free.
    const __lsan::ScopedDisabler driver_leak;
#endif
    rows = ReadAll(*db::Connect("odbc:DSN=dailyfill_user_dsn", folder.path()), "select count(*) from Inf");
  }
  EXPECT_EQ(rows, (std::vector<std::vector<Value>>{{Value(std::int64_t{1})}}));
  std::ifstream read_back(user_file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read_back), {}), dsns);

  if (saved_value) {
    ::setenv("ODBCINI", saved_value->c_str(), 1);
  } else {
    ::unsetenv("ODBCINI");
  }
}

}  // namespace
#endif
