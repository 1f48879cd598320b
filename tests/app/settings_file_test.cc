#include "app/settings_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/failure.h"
#include "support/temp_folder.h"

namespace app {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

class SettingsFileTest : public testing::Test {
 protected:
  std::filesystem::path Write(const std::string& text) {
    const auto file = folder_ / "dailyfill.ini";
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  // The message of the failure to load `file`.
  static std::string ErrorOf(const std::filesystem::path& file, bool must_exist = true) {
    try {
      LoadSettings(file, must_exist);
    } catch (const platform::Failure& failure) {
      return failure.what();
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
  EXPECT_EQ(settings.campaign.wait_limit, hours(23));
  EXPECT_EQ(settings.campaign.connect_timeout, seconds(30));
  EXPECT_EQ(settings.campaign.statement_timeout, minutes(30));
  EXPECT_EQ(settings.station.connection, "sqlite:station.db");
  EXPECT_EQ(settings.station.connect_timeout, seconds(30));
  EXPECT_EQ(settings.station.statement_timeout, minutes(30));
  EXPECT_EQ(settings.station.max_left_out, 100);
  EXPECT_EQ(settings.station.transactions, dialer::StationTransactions::kAuto);
  EXPECT_EQ(settings.station.insert_mode, dialer::InsertMode::kAuto);
  EXPECT_EQ(settings.report.metrics_file, "");
  EXPECT_EQ(settings.report.log_file, "");
  EXPECT_THROW(LoadSettings(folder_ / "other.ini", true), platform::Failure);
}

TEST_F(SettingsFileTest, ReadsEveryKeyWithCommentsAndOdbcStrings) {
  const run::RunSettings settings = LoadSettings(Write(R"(; production
[campaign]
connection = odbc:Driver={Oracle};Dbq=CAMP;Uid=u;Pwd=p;x   ; the campaign database
dialect = oracle
fetch_rows = 10000
poll_seconds = 3600
wait_limit = 0
connect_timeout = 45s
statement_timeout = 90m

[station]
connection = odbc:DSN=Virura_n
folder = m:\Virura\Station\
connect_timeout = 1
statement_timeout = 0
max_left_out = 0
transactions = none
insert_mode = multi_row

[report]
metrics_file = /var/lib/node_exporter/dailyfill.prom
log_file = run.log
)"),
                                                 true);
  EXPECT_EQ(settings.campaign.connection, "odbc:Driver={Oracle};Dbq=CAMP;Uid=u;Pwd=p;x");
  EXPECT_EQ(settings.campaign.dialect, "oracle");
  EXPECT_EQ(settings.campaign.fetch_rows, 10000);
  EXPECT_EQ(settings.campaign.poll_seconds, 3600);
  EXPECT_EQ(settings.campaign.wait_limit, seconds(0));
  EXPECT_EQ(settings.campaign.connect_timeout, seconds(45));
  EXPECT_EQ(settings.campaign.statement_timeout, minutes(90));
  EXPECT_EQ(settings.station.connection, "odbc:DSN=Virura_n");
  EXPECT_EQ(settings.station.folder, "m:\\Virura\\Station\\");
  EXPECT_EQ(settings.station.connect_timeout, seconds(1));
  EXPECT_EQ(settings.station.statement_timeout, seconds(0));
  EXPECT_EQ(settings.station.max_left_out, 0);
  EXPECT_EQ(settings.station.transactions, dialer::StationTransactions::kNone);
  EXPECT_EQ(settings.station.insert_mode, dialer::InsertMode::kMultiRow);
  EXPECT_EQ(settings.report.metrics_file, "/var/lib/node_exporter/dailyfill.prom");
  EXPECT_EQ(settings.report.log_file, "run.log");
}

TEST_F(SettingsFileTest, TakesEachChoiceOfTheStationsStore) {
  const struct {
    const char* line;
    dialer::StationTransactions transactions;
    dialer::InsertMode insert_mode;
  } cases[] = {
      {"insert_mode = auto", dialer::StationTransactions::kAuto, dialer::InsertMode::kAuto},
      {"insert_mode = array", dialer::StationTransactions::kAuto, dialer::InsertMode::kArray},
      {"insert_mode = single", dialer::StationTransactions::kAuto, dialer::InsertMode::kSingle},
      {"transactions = auto", dialer::StationTransactions::kAuto, dialer::InsertMode::kAuto},
  };
  for (const auto& c : cases) {
    const run::RunSettings settings = LoadSettings(Write(std::string("[station]\n") + c.line + "\n"), true);
    EXPECT_EQ(settings.station.transactions, c.transactions) << c.line;
    EXPECT_EQ(settings.station.insert_mode, c.insert_mode) << c.line;
  }
}

// Every fault names the file and the line (and the key where there is one), and never shows a
// password, even one written where it does not belong.
TEST_F(SettingsFileTest, BadInputNamesFileLineAndKey) {
  const struct {
    const char* text;
    const char* line_and_what;
  } cases[] = {
      {"[campaign]\nconection = sqlite:x.db\n", ":2: unknown key 'conection' in [campaign]"},
      {"[station]\nmax_leftout = 1\n", ":2: unknown key 'max_leftout' in [station]"},
      {"[report]\nmetrics = x\n", ":2: unknown key 'metrics' in [report]"},
      {"[campain]\nconnection = sqlite:x.db\n", ":1: unknown section [campain]"},
      {"[campaign]\n[stations]\n", ":2: unknown section [stations]"},
      {"[campaign]\nfetch_rows = 5\n[campaign]\n", ":3: section [campaign] written twice (first on line 1)"},
      {"[station]\nfolder = a\nfolder = b\n", ":3: key 'folder' written twice in [station] (first on line 2)"},
      {"[campaign\nfetch_rows = 5\n", ":1: expected ']' to close the section name"},
      {"fetch_rows = 5\n", ":1: key 'fetch_rows' stands before any [section]"},
      {"[station]\nfolder\n", ":2: expected [section] or key = value"},
      // The first fault in the file is the one named.
      {"[campaign]\npoll_second = 1\n[campaign]\n", ":2: unknown key 'poll_second' in [campaign]"},
      {"[campaign]\n\nfetch_rows = 0\n", ":3: fetch_rows must be a whole number from 1 to 10000, not '0'"},
      {"[campaign]\nfetch_rows = 2000000000\n",
       ":2: fetch_rows must be a whole number from 1 to 10000, not '2000000000'"},
      {"[campaign]\nfetch_rows = 10001\n", ":2: fetch_rows must be a whole number from 1 to 10000"},
      {"[campaign]\nfetch_rows = 20 rows\n", ":2: fetch_rows must be a whole number from 1 to 10000, not '20 rows'"},
      {"[campaign]\npoll_seconds = soon\n", ":2: poll_seconds must be a whole number from 0 to 3600"},
      {"[campaign]\npoll_seconds = -1\n", ":2: poll_seconds must be a whole number from 0 to 3600"},
      {"[campaign]\npoll_seconds = -0\n", ":2: poll_seconds must be a whole number from 0 to 3600, not '-0'"},
      {"[station]\nmax_left_out = -0\n", ":2: max_left_out must be a whole number of at least 0, not '-0'"},
      {"[campaign]\npoll_seconds = 3601\n", ":2: poll_seconds must be a whole number from 0 to 3600"},
      {"[station]\nmax_left_out = -1\n", ":2: max_left_out must be a whole number of at least 0, not '-1'"},
      {"[station]\nmax_left_out = 99999999999\n", ":2: max_left_out must be a whole number of at least 0"},
      {"[campaign]\nwait_limit = 169h\n",
       ":2: wait_limit must be a duration from 0 to 168h (a week), written as 45s, 90m, 23h or a number of seconds, "
       "not '169h'"},
      {"[campaign]\nwait_limit = 1d\n", ":2: wait_limit must be a duration from 0 to 168h"},
      {"[campaign]\nconnect_timeout = 0\n", ":2: connect_timeout must be a duration from 1s to 168h"},
      {"[campaign]\nstatement_timeout = 604801\n", ":2: statement_timeout must be a duration from 0 to 168h"},
      {"[station]\nconnect_timeout = 30 s\n", ":2: connect_timeout must be a duration from 1s to 168h"},
      {"[station]\nstatement_timeout = -5m\n", ":2: statement_timeout must be a duration from 0 to 168h"},
      {"[station]\ntransactions = off\n", ":2: transactions must be auto or none, not 'off'"},
      {"[station]\ninsert_mode = bulk\n", ":2: insert_mode must be auto, multi_row, array or single, not 'bulk'"},
      {"[campaign]\ndialect = mysql\n", ":2: dialect must be auto, oracle, postgresql or sqlite, not 'mysql'"},
      {"[station]\nfolder =\n", ":2: folder must not be empty"},
      {"[station]\nconnection = sqlite:\n", ":2: connection names nothing after 'sqlite:'"},
      {"[station]\nconnection = mysql:host=x;pwd=secret\n",
       ":2: connection must be sqlite:PATH or odbc:CONNECTION-STRING (the scheme 'mysql' is unknown)"},
      {"[campaign]\nconnection = Driver={PostgreSQL Unicode};Server=h;Pwd=secret\n",
       ":2: connection must be sqlite:PATH or odbc:CONNECTION-STRING (the value starts with neither)"},
      {"[campaign]\nconnection = odbc Driver={x};Uid=u;Pwd=se:cret\n",
       ":2: connection must be sqlite:PATH or odbc:CONNECTION-STRING (the value starts with neither)"},
      {"[campaign]\ndialect = Driver={x};Pwd=secret\n", ":2: dialect must be auto, oracle, postgresql or sqlite, not"},
      {"[campaign]\nfetch_rows = Uid=u;Pwd=secret;Dbq=x\n", ":2: fetch_rows must be a whole number from 1 to 10000"},
  };
  const std::string file = (folder_ / "dailyfill.ini").string();
  for (const auto& c : cases) {
    const std::string message = ErrorOf(Write(c.text));
    EXPECT_EQ(message.rfind(file + c.line_and_what, 0), 0u) << message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    EXPECT_EQ(message.find("cret"), std::string::npos) << message;
  }
}

TEST_F(SettingsFileTest, SettingsFileMustBeARegularFile) {
  const auto folder = folder_ / "dailyfill.ini";
  std::filesystem::create_directory(folder);
  for (const bool must_exist : {true, false}) {
    EXPECT_EQ(ErrorOf(folder, must_exist), folder.string() + ": the settings file is not a regular file");
  }
}

}  // namespace
}  // namespace app
