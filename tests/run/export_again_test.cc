// `dailyfill export`: the call list as it stands handed to the station again, and nothing else.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/folder_lock.h"
#include "run/run_fixture.h"
#include "support/file_bytes.h"

namespace run {
namespace {

using test_support::AllBackends;

// Each test starts from a weekday whose flag is "1" and a three-row call list, and is run once per
// backend.
class ExportAgainTest : public BackendRunTest {
 protected:
  // When.txt and Flag.txt get fixed bytes so the test can show afterwards that the export wrote
  // neither; the third user's null deb_status must not keep its phone out of the hand-off.
  void SetUp() override {
    WriteFile("When.txt", "15.12.2026 8:30:0:1\r\n");
    WriteFile("Flag.txt", "1\r\n");
    campaign_.Execute("insert into lst_obz_cur_mnt (user_id, phone, deb_status) values "
                      "(1, '79160000001', 'L'), (2, '79160000002', 'S'), (3, '79160000003', null)");
  }
  // Gives "" on success or the failure text; the report of the call is left in report_.
  std::string ExportAgain() { return Run(&TForm1::ExportAgain); }
  // deb_status goes through coalesce so a null compares as "" among string rows; the two other
  // tables are compared only by their row counts.
  std::vector<std::vector<std::vector<std::string>>> CampaignTables() {
    return {campaign_.Rows("select user_id, phone, coalesce(deb_status, '') from lst_obz_cur_mnt order by user_id"),
            campaign_.Rows("select count(*) from ctrl_lst_obz"), campaign_.Rows("select count(*) from lst_obz_complete")};
  }
};

TEST_P(ExportAgainTest, RestoresAnEmptiedInfAndAMissingStationFileTouchingNothingElse) {
  const std::vector<std::string> list = {"79160000001", "79160000002", "79160000003"};
  const std::string file_content = "79160000001\r\n79160000002\r\n79160000003\r\n";
  // No control mark: the hand-off does not wait for one.
  const auto tables = CampaignTables();
  for (int hour : {9, 10}) {
    clock_.Set(2026, 12, 15, hour);
    ASSERT_EQ(ExportAgain(), "");
    EXPECT_EQ(InfPhones(), list);
    const auto files = StationFiles();
    ASSERT_EQ(files.size(), 1u);
    // fmt pads the hour to two digits: hour 9 expects "15122026093000.txt", hour 10
    // "15122026103000.txt".
    EXPECT_EQ(files[0].filename(), fmt::format("15122026{:02}3000.txt", hour));
    EXPECT_EQ(test_support::FileBytes(files[0]), file_content);
    EXPECT_EQ(report_.kind, RunKind::kExport);
    ASSERT_TRUE(report_.exported);
    EXPECT_EQ(report_.exported->passes, 1);
    EXPECT_EQ(report_.exported->rows, 3);
    EXPECT_EQ(report_.exported_file, files[0]);
    // What the station lost after the first hand-off, the second gives back.
    station_.Execute("delete from Inf");
    // With Inf emptied and the file gone, the next pass can only pass by writing both again, and
    // the single station file it checks is the new one.
    std::filesystem::remove(files[0]);
  }
  // Unchanged bytes show the hand-off added no log line and wrote no flag.
  EXPECT_EQ(test_support::FileBytes(folder_ / "When.txt"), "15.12.2026 8:30:0:1\r\n");
  EXPECT_EQ(test_support::FileBytes(folder_ / "Flag.txt"), "1\r\n");
  EXPECT_EQ(CampaignTables(), tables);
  // Each ExportAgain call reports one start to the output, so two passes give two.
  EXPECT_EQ(output_.started.size(), 2u);
}

// A FolderLock held on the fixture's folder makes ExportAgain fail with the lock message before
// touching Inf, the station folder or the output.
TEST_P(ExportAgainTest, RefusedWhileARunHoldsTheFolder) {
  station_.Execute("insert into Inf (\"Телефон1 (#)\") values ('kept')");
  const platform::FolderLock run(folder_.path());
  EXPECT_NE(ExportAgain().find("another dailyfill run holds the folder"), std::string::npos);
  EXPECT_EQ(InfPhones(), std::vector<std::string>{"kept"});
  EXPECT_TRUE(StationFiles().empty());
  EXPECT_TRUE(output_.started.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, ExportAgainTest, testing::ValuesIn(AllBackends()), test_support::BackendTestName);

}  // namespace
}  // namespace run
