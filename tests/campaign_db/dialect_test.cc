/*
 * Checks RewriteForDialect, which turns Oracle statement text into SQLite or PostgreSQL text,
 * against worked cases given as test parameters. It also checks the shapes it must refuse, and how
 * dialect names and database product names map to a Dialect.
 */
#include "campaign_db/dialect.h"

#include <gtest/gtest.h>

#include <string>

#include "campaign_db/campaign_statements.h"
#include "support/caught_failure.h"

namespace campaign_db {
namespace {

// Joins the lines with a newline between each pair and none at the end, so that a Lines list
// compares as one string against the rewrite's output.
std::string Join(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

struct RewriteCase {
  const char* name;
  std::string oracle;
  Dialect dialect;
  std::string expected;
};

// Lets googletest print a failing case by its name rather than as raw struct bytes.
void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.name; }

class RewriteTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, RewritesTheOracleConstructs) {
  EXPECT_EQ(RewriteForDialect(GetParam().oracle, GetParam().dialect), GetParam().expected);
}

const std::string kControl = ControlCountText("01.03.2010");

// In LimitWithFilterSqlite the rownum bound, as the first conjunct, leaves the where clause and
// the following `and` becomes `where`. The bound reappears as a trailing `limit max(0, (6000 -
// ...))`, and sysdate becomes datetime('now','localtime'). PostgreSQL gets greatest() and
// localtimestamp(0) instead. A commented-out line drops, leaving its newline, and quoted text
// keeps its keywords while a trailing comment is cut.
INSTANTIATE_TEST_SUITE_P(
    Statements, RewriteTest,
    testing::Values(
        RewriteCase{"OracleUnchanged", Join(PreviousListInsertText()), Dialect::kOracle, Join(PreviousListInsertText())},
        RewriteCase{"ControlCountSqlite", kControl, Dialect::kSqlite,
                    "select count(*) as cnt from ctrl_lst_obz where strftime('%d.%m.%Y', date_update) = '01.03.2010'"},
        RewriteCase{"ControlCountPostgres", kControl, Dialect::kPostgreSql, kControl},
        RewriteCase{"LimitWithFilterSqlite",
                    "insert\ninto\nt (a, d)\nselect t12.a, sysdate\nfrom p t12\n"
                    "where rownum <= 6000 - (select count(phone) from t)\nand not exists (select 1 from c)",
                    Dialect::kSqlite,
                    "insert\ninto\nt (a, d)\nselect t12.a, datetime('now','localtime')\nfrom p t12\n"
                    "where not exists (select 1 from c)\nlimit max(0, (6000 - (select count(phone) from t)))"},
        RewriteCase{"QuotaWithoutBlankPostgres",
                    "insert into t select a, sysdate from p t12\nwhere rownum <=250\n"
                    "--and not exists (select 1 from c)",
                    Dialect::kPostgreSql,
                    "insert into t select a, localtimestamp(0) from p t12\nlimit greatest(0, (250))"},
        RewriteCase{"CommentedLimitLeftOut", "insert into t select a from p\n--where rownum <= 4000\n",
                    Dialect::kSqlite, "insert into t select a from p\n\n"},
        RewriteCase{"StringsUntouched", "select 'sysdate -- rownum' from t -- sysdate", Dialect::kSqlite,
                    "select 'sysdate -- rownum' from t "}),
    [](const auto& info) { return std::string(info.param.name); });

// Each refused shape must fail with a message containing "cannot rewrite" rather than yield wrong
// SQL; a disjunction would let the limit change which rows match.
TEST(RewriteTest, RefusesWhatItCannotRewrite) {
  const char* refused[] = {
      "select * from t where rownum <= 10",                       // not an insert ... select
      "insert into t select a from p where x = 1 and rownum <= 5",  // not the first conjunct
      "insert into t select a from p where rownum < 5",            // another comparison
      "insert into t select a from p where rownum <= 5 or x = 1",  // a disjunction changes the meaning
      "select to_char(d, 'yyyy-mm-dd') from t",                    // another date format
  };
  for (const char* sql : refused) {
    const std::string error = test_support::FailureText([&] { RewriteForDialect(sql, Dialect::kSqlite); });
    EXPECT_NE(error.find("cannot rewrite"), std::string::npos) << sql << ": " << error;
  }
}

// ParseDialect takes only the lower-case setting name, so "Oracle" yields nullopt. DialectOfDbms
// takes the product's own spelling and throws for a product with no dialect.
TEST(DialectTest, NamesAndProducts) {
  EXPECT_EQ(ParseDialect("postgresql"), Dialect::kPostgreSql);
  EXPECT_EQ(ParseDialect("Oracle"), std::nullopt);
  EXPECT_EQ(DialectOfDbms("Oracle"), Dialect::kOracle);
  EXPECT_EQ(DialectOfDbms("PostgreSQL"), Dialect::kPostgreSql);
  EXPECT_EQ(DialectOfDbms("SQLite"), Dialect::kSqlite);
  EXPECT_THROW(DialectOfDbms("Microsoft SQL Server"), std::runtime_error);
}

}  // namespace
}  // namespace campaign_db
