// What check sees of the service that runs a campaign: the packaged layout that names a folder's
// campaign, settings file and unit, and the run's files tried by a process that takes another
// account's identity.

#include "app/service_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/packaged_layout.h"
#include "support/temp_folder.h"

namespace app {
namespace {

#ifndef _WIN32
// A working folder's campaign in the packaged layout: its settings file, its unit and the label of
// its metrics; and the other way, a settings file's working folder.
TEST(PackagedLayout, EachCampaignHasItsSettingsFolderAndUnit) {
  const struct {
    const char* folder;
    const char* settings;
    const char* unit;
  } cases[] = {
      {"/var/lib/dailyfill", "/etc/dailyfill/dailyfill.ini", "dailyfill.service"},
      {"/var/lib/dailyfill/north", "/etc/dailyfill/north.ini", "dailyfill@north.service"},
      {"/var/lib/dailyfill/north/station", "/etc/dailyfill/dailyfill.ini", "dailyfill.service"},
      {"/srv/campaign", "/etc/dailyfill/dailyfill.ini", "dailyfill.service"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemSettingsFileFor(c.folder), c.settings) << c.folder;
    EXPECT_EQ(ServiceUnitFor(c.folder), c.unit) << c.folder;
  }
  EXPECT_EQ(PackagedWorkingFolderFor("/etc/dailyfill/dailyfill.ini"), std::filesystem::path("/var/lib/dailyfill"));
  EXPECT_EQ(PackagedWorkingFolderFor("/etc/dailyfill/north.ini"), std::filesystem::path("/var/lib/dailyfill/north"));
  EXPECT_EQ(PackagedWorkingFolderFor("/srv/campaign/dailyfill.ini"), std::nullopt);
  EXPECT_EQ(PackagedWorkingFolderFor("/etc/dailyfill/north.conf"), std::nullopt);
  EXPECT_EQ(CampaignName("/etc/dailyfill/north.ini", true), "north");
  EXPECT_EQ(CampaignName("/srv/campaign/dailyfill.ini", true), "dailyfill");
  EXPECT_EQ(CampaignName("/etc/dailyfill/dailyfill.ini", false), "dailyfill");
}

// Run as root on a host without systemd, check tries the run's files as the working folder's
// owner, in a process of that account's that reads the settings itself: a settings file only root
// may read, and a station folder that account may not write, fail each with the command that
// mends it; the rest passes; and the rest of the check is to go on as that account.
TEST(ServiceView, RootTriesTheRunsFilesAsTheFoldersOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another account's identity needs root";
  if (std::filesystem::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here: the service is asked";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account nobody";
  const std::string account = nobody->pw_name;
  const std::string group = ::getgrgid(nobody->pw_gid)->gr_name;
  const struct {
    const char* name;
    mode_t settings_mode;  // the settings file is root's
    std::string failures;  // "ITEM", each line, the folder for @
  } cases[] = {
      {"settings only root may read", 0600,
       "settings file @/dailyfill.ini: the service's account " + account + " cannot read it: cannot open "
       "@/dailyfill.ini: Permission denied; as root: chown root:" + group + " @/dailyfill.ini && chmod 0640 "
       "@/dailyfill.ini\n"},
      {"a station folder the account may not write", 0644,
       "station folder @/station: the service's account " + account + " cannot create files in it: Permission "
       "denied; as root: setfacl -m u:" + account + ":rwx @/station\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    // The account must reach the folder; the temporary folder's parent lets everybody through.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::filesystem::path work = folder / "work";
    std::filesystem::create_directories(work / "station");
    std::ofstream(work / "When.txt") << "";
    std::ofstream(work / "Flag.txt") << "0\r\n";
    std::ofstream(work / "dailyfill.ini") << "[station]\nfolder = station\n";
    for (const char* path : {"", "When.txt", "Flag.txt"}) {
      ASSERT_EQ(::chown((work / path).c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
    }
    ASSERT_EQ(::chmod((work / "dailyfill.ini").c_str(), c.settings_mode), 0);
    ASSERT_EQ(::chmod((work / "station").c_str(), 0755), 0);  // root's, not nobody's to write

    const SettingsLocation location{work / "dailyfill.ini", {work / "dailyfill.ini"}, false, true};
    const ServiceView view = CheckServiceView(location, work);
    EXPECT_TRUE(view.tried_as_account);
    EXPECT_EQ(view.account, account);
    std::string failures;
    for (const ServiceLine& line : view.lines) {
      if (line.mark == ServiceLine::Mark::kFail) failures += line.item + ": " + line.detail + "\n";
    }
    std::string expected = c.failures;
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, work.string());
    EXPECT_EQ(failures, expected);
  }
}

#endif

}  // namespace
}  // namespace app
