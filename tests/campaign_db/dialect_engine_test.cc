// The rewritten limit lines on the real engines: the bound counts the list before the insert, and
// a bound below zero adds nothing, as on Oracle.

#include <gtest/gtest.h>

#include "campaign_db/campaign_connection.h"
#include "campaign_db/campaign_statements.h"
#include "db/statement.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

namespace campaign_db {
namespace {

using test_support::Backend;

// Runs every test once per backend from AllBackends, each on a fresh campaign database in its own
// temporary folder.
class DialectEngineTest : public testing::TestWithParam<Backend> {
 protected:
  DialectEngineTest()
      : campaign_(GetParam(), folder_.path(), "campaign"),
        SQLConnection1_(MakeCampaignConnection({campaign_.connection_string(), "auto", 20, 1}, folder_.path())) {
    // Five users, of whom user 2 is marked completed with 'S', so the completion filter leaves
    // four candidates for each insert.
    campaign_.Execute(
        "insert into lst_obz_cur_mnt_all (user_id, phone) values (1, 79160000001), (2, 79160000002), "
        "(3, 79160000003), (4, 79160000004), (5, 79160000005)");
    campaign_.Execute("insert into lst_obz_complete (user_id, deb_status) values (2, 'S')");
  }
  // Runs the 'S' insert with `limit_line`; returns the rows it added.
  int InsertWith(const std::string& limit_line) {
    // Counting before and after gives the rows this one insert added, since the list keeps what
    // earlier calls in the same test inserted.
    const std::string before = campaign_.Rows("select count(*) from lst_obz_cur_mnt").at(0).at(0);
    db::Statement SQLQuery5("SQLQuery5", SQLConnection1_, nullptr, FullListInsertText());
    SQLQuery5.SetLine(kLimitLine, limit_line);
    SQLQuery5.SetLine(kCompletionFilterLine, kCompletionFilter);
    SQLQuery5.ExecSQL();
    return std::stoi(campaign_.Rows("select count(*) from lst_obz_cur_mnt").at(0).at(0)) - std::stoi(before);
  }
  test_support::TempFolder folder_;
  test_support::TestDatabase campaign_;
  // Members are built in declaration order, so folder_ and campaign_ must stay above
  // SQLConnection1_, whose initializer uses both.
  db::Database SQLConnection1_;
};

TEST_P(DialectEngineTest, LimitsFollowTheListAndNeverGoBelowZero) {
  // Traced: empty list, bound 2 adds 2; bound 3 - 2 adds 1; bound 1 - 3 = -2 adds 0; bound 0 adds
  // 0; bound 100 adds all four candidates, giving the 7 rows checked below.
  EXPECT_EQ(InsertWith("where rownum <=2"), 2);
  EXPECT_EQ(InsertWith("where rownum <= 3 - (select count(phone) from lst_obz_cur_mnt)"), 1);
  EXPECT_EQ(InsertWith("where rownum <= 1 - (select count(phone) from lst_obz_cur_mnt)"), 0);  // bound -2
  EXPECT_EQ(InsertWith("where rownum <=0"), 0);
  EXPECT_EQ(InsertWith("where rownum <= 100"), 4);  // every user but the completed one
  // The completed user 2 is never inserted, whatever the bound.
  EXPECT_EQ(campaign_.Rows("select count(*) from lst_obz_cur_mnt where user_id = 2").at(0).at(0), "0");
  EXPECT_EQ(campaign_.Rows("select count(*) from lst_obz_cur_mnt where deb_status = 'S' and date_cr is not null")
                .at(0)
                .at(0),
            "7");
}

TEST_P(DialectEngineTest, ControlCountMatchesTheDateText) {
  campaign_.Execute("insert into ctrl_lst_obz (date_update) values ('2026-12-15 23:59:59')");
  db::Statement SQLQuery1("SQLQuery1", SQLConnection1_);
  // Only the dd.mm.yyyy text of the stored day matches; the day before and the ISO form both count
  // 0.
  for (const auto& [date, count] : {std::pair{"15.12.2026", 1}, {"14.12.2026", 0}, {"2026-12-15", 0}}) {
    SQLQuery1.SetText(ControlCountText(date));
    SQLQuery1.Open();
    EXPECT_EQ(SQLQuery1.FieldByName("cnt").AsInteger(), count) << date;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DialectEngineTest, testing::ValuesIn(test_support::AllBackends()),
                         test_support::BackendTestName);

}  // namespace
}  // namespace campaign_db
