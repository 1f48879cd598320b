/*
 * Checks the failure line: the title taken from the program's path, the point put at a message's
 * end, and the two joined as "title: message.".
 */
#include "app/failure_report.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(FailureReportTest, TitleIsTheProgramNameUpToItsFirstPointWithTheRestInLowerCase) {
  EXPECT_EQ(ApplicationTitle("/usr/local/bin/dailyfill"), "dailyfill");
  // Backslashes end a folder too, so the Windows path gives the bare name's title.
  EXPECT_EQ(ApplicationTitle("C:\\jobs\\DailyFill.exe"), ApplicationTitle("DailyFill.exe"));
  // Only the text before the first point counts; its first character keeps its case and the rest
  // is lowered.
  EXPECT_EQ(ApplicationTitle("DailyFill.old.exe"), "Dailyfill");
  EXPECT_EQ(ApplicationTitle("./DAILY"), "Daily");
}

TEST(FailureReportTest, PointAddedOnlyAfterACharacterAboveThePoint) {
  const struct {
    const char* message;
    const char* reported;
  } cases[] = {
      {"File not found", "File not found."},
      {"already ends.", "already ends."},
      {"ends with a comma,", "ends with a comma,"},  // ',' is below '.'
      {"ends with a slash/", "ends with a slash/."},  // '/' is above '.'
      {"count 0", "count 0."},
      {"нет файла", "нет файла."},  // a Cyrillic last character is above '.'
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithFinalPoint(c.message), c.reported) << c.message;
}

TEST(FailureReportTest, ReportJoinsTitleAndMessage) {
  EXPECT_EQ(FailureReport("/opt/dailyfill", "/w/Flag.txt: File not found"), "dailyfill: /w/Flag.txt: File not found.");
}

}  // namespace
}  // namespace app
