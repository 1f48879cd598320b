// The working folder's files that are no regular files (a FIFO, a folder): a run refuses them
// before it changes anything, check fails their items and plan names them, and nothing waits on
// them. The FIFOs are held open by the test with a line in them, so that a fault reads the line
// and fails the test rather than hang it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/check_command.h"
#include "app/plan_command.h"
#include "run/day_record.h"
#include "run/run_fixture.h"
#include "support/file_owner.h"

namespace app {
namespace {

using test_support::Backend;

class BlockingFilesTest : public run::RunFixture {
 protected:
  BlockingFilesTest() : RunFixture(Backend::kSqlite) {
    WriteFile("dailyfill.ini", "");
    AddUsers("lst_obz_cur_mnt_prev", 1, 30);
    MarkDay("2026-12-15");
    station_.Execute("insert into Inf (\"Телефон1 (#)\") values ('previous')");
  }

  // The check's line of the item starting `item`, or "" when it has none.
  std::string CheckLine(const std::string& item) {
    std::ostringstream out;
    const SettingsLocation location{folder_ / "dailyfill.ini", {folder_ / "dailyfill.ini"}, false, true};
    RunCheck({settings_, location, folder_.path(), clock_, nullptr}, out);
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(item)) return line;
    }
    return "";
  }
  // The plan's failure, or "".
  std::string PlanFailure() {
    std::ostringstream out;
    try {
      RunPlan({.year = 2026, .month = 12, .day = 15}, settings_, folder_.path(), clock_.Now(), out, nullptr);
    } catch (const std::exception& failure) {
      return failure.what();
    }
    return "";
  }
};

TEST_F(BlockingFilesTest, ARunRefusesThemBeforeItChangesAnythingAndCheckAndPlanSayTheSame) {
  const struct {
    const char* name;
    bool fifo;                // else a folder
    const char* check_item;   // the check's item that fails
    bool planned;             // whether plan reads the file
  } cases[] = {
      {"Flag.txt", true, "FAIL  phase flag", true},
      {"dailyfill.day", true, "FAIL  day record", true},
      {"When.txt", true, "FAIL  run log", false},
      {"Flag.txt", false, "FAIL  phase flag", true},
      {"dailyfill.day", false, "FAIL  day record", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.fifo ? " as a FIFO" : " as a folder"));
    const std::filesystem::path file = folder_ / c.name;
    // The file as the fixture made it, after the case.
    const auto restore = [&] {
      std::filesystem::remove(file);
      if (std::string(c.name) == "Flag.txt") WriteFile("Flag.txt", "0\r\n");
      if (std::string(c.name) == "When.txt") WriteFile("When.txt", "");
    };
    std::filesystem::remove(file);
    test_support::HeldFifo fifo;
    const std::string in_fifo = std::string(c.name) == "Flag.txt" ? "0\r\n" : "version = 1\r\n";
    if (c.fifo) {
      if (!fifo.Make(file, in_fifo)) {  // no FIFOs here
        restore();
        continue;
      }
    } else {
      std::filesystem::create_directory(file);
    }
    const std::string what = c.fifo ? "a FIFO, not a regular file" : "a folder, not a regular file";
    const std::string failure = Run();
    EXPECT_NE(failure.find(file.string() + ": " + what), std::string::npos) << failure;
    // Nothing changed: Inf keeps its list, the call list its rows, no station file, no record.
    EXPECT_EQ(InfPhones(), std::vector<std::string>{"previous"});
    EXPECT_EQ(campaign_.Rows("select count(*) from lst_obz_cur_mnt"), (std::vector<std::vector<std::string>>{{"0"}}));
    EXPECT_TRUE(StationFiles().empty());
    if (std::string(c.name) != "dailyfill.day") {
      EXPECT_FALSE(std::filesystem::exists(folder_ / run::kDayRecordName));
    }

    const std::string line = CheckLine(c.check_item);
    EXPECT_NE(line.find(what), std::string::npos) << line;
    const std::string plan = PlanFailure();
    if (c.planned) {
      EXPECT_NE(plan.find(file.string() + ": " + what), std::string::npos) << plan;
    }
    if (c.fifo) {
      EXPECT_EQ(fifo.Left(), in_fifo) << "the FIFO was read or written";
    }
    restore();
  }
}

}  // namespace
}  // namespace app
