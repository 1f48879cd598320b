#include "app/settings_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace app {
namespace {

class SettingsFileTest : public testing::Test {
 protected:
  std::filesystem::path Write(const std::string& text) {
    const auto file = folder_ / "dailyfill.ini";
    std::ofstream(file) << text;
    return file;
  }
  // The message of the failure to load `text`.
  std::string ErrorOf(const std::string& text) {
    try {
      LoadSettings(Write(text), true);
    } catch (const SettingsError& error) {
      return error.what();
    }
    return "loaded";
  }
  test_support::TempFolder folder_;
};

TEST_F(SettingsFileTest, MissingDefaultFileGivesTheDefaults) {
  const run::RunSettings settings = LoadSettings(folder_ / "dailyfill.ini", false);
  EXPECT_EQ(settings.campaign.connection, "sqlite:campaign.db");
  EXPECT_EQ(settings.campaign.fetch_rows, 20);
  EXPECT_EQ(settings.campaign.poll_seconds, 1);
  EXPECT_EQ(settings.station.connection, "sqlite:station.db");
  EXPECT_THROW(LoadSettings(folder_ / "other.ini", true), SettingsError);
}

TEST_F(SettingsFileTest, ReadsEveryKeyWithCommentsAndOdbcStrings) {
  const run::RunSettings settings = LoadSettings(Write(R"(; production
[campaign]
connection = odbc:Driver={Oracle};Dbq=CAMP;Uid=u;Pwd=p;x   ; the campaign database
dialect = oracle
fetch_rows = 500
poll_seconds = 0

[station]
connection = odbc:DSN=Virura_n
folder = m:\Virura\Station\
)"),
                                                 true);
  EXPECT_EQ(settings.campaign.connection, "odbc:Driver={Oracle};Dbq=CAMP;Uid=u;Pwd=p;x");
  EXPECT_EQ(settings.campaign.dialect, "oracle");
  EXPECT_EQ(settings.campaign.fetch_rows, 500);
  EXPECT_EQ(settings.campaign.poll_seconds, 0);
  EXPECT_EQ(settings.station.connection, "odbc:DSN=Virura_n");
  EXPECT_EQ(settings.station.folder, "m:\\Virura\\Station\\");
}

TEST_F(SettingsFileTest, BadInputNamesFileLineAndKey) {
  const struct {
    const char* text;
    const char* line_and_what;
  } cases[] = {
      {"[campaign]\nconection = sqlite:x.db\n", ":2: unknown key 'conection' in [campaign]"},
      {"[campain]\nconnection = sqlite:x.db\n", ":2: unknown section [campain] (key 'connection')"},
      {"[campaign]\n\nfetch_rows = 0\n", ":3: fetch_rows must be a whole number of at least 1, not '0'"},
      {"[campaign]\npoll_seconds = soon\n", ":2: poll_seconds must be a whole number of at least 0"},
      {"[campaign]\ndialect = mysql\n", ":2: dialect must be auto, oracle, postgresql or sqlite, not 'mysql'"},
      {"[station]\nconnection = mysql:host=x;pwd=secret\n", ":2: connection must be sqlite:PATH or odbc:"},
      {"[station]\nfolder\n", ":2: expected [section] or key = value"},
  };
  for (const auto& c : cases) {
    const std::string message = ErrorOf(c.text);
    EXPECT_NE(message.find((folder_ / "dailyfill.ini").string() + c.line_and_what), std::string::npos) << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace app
