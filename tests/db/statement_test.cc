// Statement objects on a real database: text by lines, opening, reading by name, closing, and
// the messages and trace that name the database and the statement.

#include "db/statement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string_view>

#include "db/value.h"
#include "support/caught_failure.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

namespace db {
namespace {

using test_support::Backend;

class StatementTest : public testing::TestWithParam<Backend> {
 protected:
  // Each test gets a fresh temporary folder and a campaign database on the backend named by the
  // test's parameter; members are built in declaration order, so folder_ exists before campaign_
  // and database_ take its path.
  StatementTest()
      : campaign_(GetParam(), folder_.path(), "campaign"),
        database_("campaign database", campaign_.connection_string(), folder_.path(), {.fetch_rows = 20}) {
    // The two rows give user 1 an 11-digit phone and user 2 a NULL phone, which the reading tests
    // rely on when ordered by user_id.
    campaign_.Execute("insert into lst_obz_cur_mnt (user_id, phone) values (1, 79161234567), (2, NULL)");
  }
  test_support::TempFolder folder_;
  test_support::TestDatabase campaign_;
  Database database_;
};

TEST_P(StatementTest, ReadsRowsByColumnNameInAnyCase) {
  Statement query("SQLQuery1", database_, nullptr, {"select user_id, phone", "from lst_obz_cur_mnt", "order by user_id"});
  query.Open();
  ASSERT_FALSE(query.Eof());
  // Column names are matched without regard to case, and 79161234567, beyond 32 bits, must come
  // back exact as text.
  EXPECT_EQ(query.FieldByName("PHONE").AsText(), "79161234567");
  query.Next();
  EXPECT_TRUE(query.FieldByName("phone").IsNull());
  EXPECT_EQ(query.FieldByName("User_Id").AsInteger(), 2);
  query.Next();
  EXPECT_TRUE(query.Eof());
  // Once the rows are exhausted, reading any field throws instead of returning the last row's
  // value.
  EXPECT_THROW(query.FieldByName("phone"), std::runtime_error);
}

TEST_P(StatementTest, ChangingTheTextClosesTheStatement) {
  Statement query("SQLQuery2", database_, nullptr, {"select count(*) as cnt", "from lst_obz_cur_mnt"});
  query.Open();
  EXPECT_EQ(query.FieldByName("cnt").AsInteger(), 2);
  // Line indexes start at zero, so 1 replaces "from lst_obz_cur_mnt"; the empty table gives a
  // count of 0 on the next Open.
  query.SetLine(1, "from lst_obz_cur_mnt_prev");
  EXPECT_FALSE(query.Active());
  query.Open();
  EXPECT_EQ(query.FieldByName("cnt").AsInteger(), 0);
  query.SetText("select 7 as cnt");
  EXPECT_FALSE(query.Active());
  // After SetText the statement holds a single line, index 0, so index 1 is out of range and
  // throws logic_error.
  EXPECT_THROW(query.SetLine(1, "no such line"), std::logic_error);
}

TEST_P(StatementTest, LineCommentedOutAloneAndLinesJoinedByLineEnds) {
  Statement command("SQLQuery3", database_, nullptr,
                    {"delete from lst_obz_cur_mnt", "--where user_id = 1", "where user_id = 2"});
  // Lines are joined by "\n" with none after the last, so the "--" comment ends at its own line;
  // only user 2 is deleted and user 1 remains.
  EXPECT_EQ(command.Text(), "delete from lst_obz_cur_mnt\n--where user_id = 1\nwhere user_id = 2");
  command.ExecSQL();
  EXPECT_EQ(campaign_.Rows("select user_id from lst_obz_cur_mnt"), (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_P(StatementTest, CommandsReportTheRowsTheyChanged) {
  const struct {
    const char* text;
    std::optional<std::int64_t> rows;
  } cases[] = {
      {"insert into lst_obz_cur_mnt (user_id, phone) values (3, 1), (4, 2), (5, 3)", 3},
      {"update lst_obz_cur_mnt set phone = 7 where user_id >= 4", 2},
      // After a command that changed rows, one of another kind must not repeat its count.
      {"create table scratch (id integer)", 0},
      {"delete from lst_obz_cur_mnt where user_id = 99", 0},
      {"delete from lst_obz_cur_mnt", 5},
  };
  for (const auto& c : cases) {
    Statement command("SQLQuery1", database_, nullptr, {c.text});
    // ExecSQL yields the changed-row count, and each case runs in a fresh Statement so a stale
    // count from the previous command would show up as a mismatch.
    EXPECT_EQ(command.ExecSQL(), c.rows) << c.text;
  }
}

TEST_P(StatementTest, FailureNamesDatabaseStatementAndText) {
  Statement query("SQLQuery4", database_, nullptr, {"select nothing from no_such_table"});
  const std::string message = test_support::FailureText([&] { query.Open(); });
  // rfind(..., 0) == 0 is a starts-with check, and only the first ten characters of the connection
  // string are required, leaving the rest of the database's description free.
  EXPECT_EQ(message.rfind("campaign database (" + campaign_.connection_string().substr(0, 10), 0), 0u) << message;
  EXPECT_NE(message.find("SQLQuery4 query failed: "), std::string::npos) << message;
  EXPECT_NE(message.find("; statement: select nothing from no_such_table"), std::string::npos) << message;
}

// A row that fails to come names the statement opened last, by its text: each row read is no
// new context of its own. (SQLite, scanning in the order of insertion, fails abs() of the
// smallest integer on that row alone.)
TEST(StatementReadingTest, RowThatFailsNamesTheStatementOpenedLast) {
  test_support::TempFolder folder;
  test_support::TestDatabase campaign(Backend::kSqlite, folder.path(), "campaign");
  // The second phone is the smallest 64-bit integer, whose abs() cannot be represented.
  campaign.Execute("insert into lst_obz_cur_mnt (user_id, phone) values (1, 7), (2, -9223372036854775808)");
  Database database("campaign database", campaign.connection_string(), folder.path(), {});
  Statement query("SQLQuery1", database, nullptr, {"select user_id from lst_obz_cur_mnt"});
  query.Open();
  query.Next();
  query.Next();
  // The first statement is read to its end before its text changes, so nothing of it is still open
  // when the failing statement runs.
  ASSERT_TRUE(query.Eof());
  const std::string failing = "select abs(phone) as a from lst_obz_cur_mnt";
  query.SetText(failing);
  query.Open();
  // The first row, abs(7) = 7, reads cleanly; the failure comes only when Next fetches the second
  // row.
  EXPECT_EQ(query.FieldByName("a").AsInteger(), 7);
  EXPECT_EQ(test_support::FailureText([&] { query.Next(); }),
            database.Describe() + ": SQLQuery1 reading rows failed: integer overflow; statement: " + failing);
}

// SQLite statements are not timed: the server-side timeout of ODBC, on PostgreSQL.
TEST(StatementTimeoutTest, StatementOverItsTimeoutFailsNamingDatabaseAndStatement) {
  test_support::TempFolder folder;
  test_support::TestDatabase campaign(Backend::kPostgresOdbc, folder.path(), "campaign");
  campaign.Execute("insert into lst_obz_cur_mnt (user_id, phone) values (1, 79161234567)");
  Database database("campaign database", campaign.connection_string(), folder.path(), {});
  // One second against sleeps of five: a statement that ran to completion would take at least five
  // seconds and fail the bound of four below.
  database.SetStatementTimeout(std::chrono::seconds(1));
  for (const char* text : {"select pg_sleep(5) as slept", "update lst_obz_cur_mnt set phone = phone where pg_sleep(5) is not null"}) {
    Statement statement("SQLQuery3", database, nullptr, {text});
    const auto started = std::chrono::steady_clock::now();
    try {
      // Queries go through Open and commands through ExecSQL, so the timeout is checked on both
      // paths.
      if (std::string_view(text).starts_with("select")) {
        statement.Open();
      } else {
        statement.ExecSQL();
      }
      // Reached only when no exception was thrown.
      ADD_FAILURE() << "not timed out: " << text;
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_TRUE(message.starts_with("campaign database (")) << message;
      EXPECT_NE(message.find("SQLQuery3 "), std::string::npos) << message;
      EXPECT_NE(message.find("; statement: " + std::string(text)), std::string::npos) << message;
    }
    // Measured outside the try so a missing timeout and a late one are both reported.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << text;
  }
}

// NULL, non-numeric text and a fraction each make AsInteger throw, with a message naming the
// database, the statement, the column, the cause and the statement's text.
TEST_P(StatementTest, CountThatIsNoWholeNumberNamesTheStatementAndColumn) {
  const struct {
    const char* text;
    const char* cause;
  } cases[] = {
      {"select NULL as cnt", "the value is NULL, not a whole number"},
      {"select 'many' as cnt", "'many' is not a whole number"},
      {"select 2.5 as cnt", "'2.5' is not a whole number"},
  };
  for (const auto& c : cases) {
    Statement count("SQLQuery2", database_, nullptr, {c.text});
    count.Open();
    EXPECT_EQ(test_support::FailureText([&] { count.FieldByName("cnt").AsInteger(); }),
              database_.Describe() + ": SQLQuery2 reading column cnt: " + c.cause + "; statement: " + c.text)
        << c.text;
  }
}

TEST_P(StatementTest, VerboseTraceShowsStoredAndSentText) {
  std::ostringstream trace;
  // The rewriter appends " limit 1" to every statement it is given, so the sent text differs from
  // the stored text.
  Database rewriting("campaign database", campaign_.connection_string(), folder_.path(), {.fetch_rows = 20},
                     [](const std::string& sql, Connection&) { return sql + " limit 1"; });
  Statement query("SQLQuery1", rewriting, &trace, {"select phone from lst_obz_cur_mnt"});
  query.Open();
  // With a trace stream given, Open writes the stored text and then the text as sent, one line
  // each.
  EXPECT_EQ(trace.str(),
            "SQLQuery1: select phone from lst_obz_cur_mnt\n"
            "SQLQuery1 as sent: select phone from lst_obz_cur_mnt limit 1\n");
}

// Every TEST_P of the fixture runs once per backend from AllBackends, named by BackendTestName.
INSTANTIATE_TEST_SUITE_P(Backends, StatementTest, testing::ValuesIn(test_support::AllBackends()),
                         test_support::BackendTestName);

TEST(ValueTest, TextFormsAreExact) {
  // A NULL value's text is empty.
  EXPECT_EQ(Value().AsText(), "");
  EXPECT_EQ(Value(std::int64_t{79161234567}).AsText(), "79161234567");
  // A double with no fractional part prints without a decimal point or exponent, even at 11
  // digits.
  EXPECT_EQ(Value(79161234567.0).AsText(), "79161234567");
  EXPECT_EQ(Value(-3.0).AsText(), "-3");
  EXPECT_EQ(Value(0.5).AsText(), "0.5");
  EXPECT_EQ(Value("8 916").AsText(), "8 916");
  // Text converts only when it is exactly a whole number: "6000" gives 6000, while "6000 " with a
  // trailing blank throws.
  EXPECT_EQ(Value("6000").AsInteger(), 6000);
  EXPECT_EQ(Value(12.0).AsInteger(), 12);
  EXPECT_THROW(Value("6000 ").AsInteger(), std::runtime_error);
  // A double converts only when it is whole: 12.0 gives 12, while 0.5 throws.
  EXPECT_THROW(Value(0.5).AsInteger(), std::runtime_error);
  EXPECT_THROW(Value().AsInteger(), std::runtime_error);
}

}  // namespace
}  // namespace db
