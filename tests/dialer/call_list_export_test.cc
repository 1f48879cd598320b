#include "dialer/call_list_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "campaign_db/campaign_connection.h"
#include "dialer/inf_replacement.h"
#include "dialer/station_connection.h"
#include "platform/clock.h"
#include "platform/temporary_file.h"
#include "support/caught_failure.h"
#include "support/file_bytes.h"
#include "support/file_owner.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

namespace dialer {

void PrintTo(const LeftOutRow& row, std::ostream* out) {
  *out << "user_id " << row.user_id << ": " << row.phone << " " << row.reason;
}

namespace {

using test_support::Backend;
using test_support::FailureText;
using test_support::FileBytes;

// The rule of a day Monday to Thursday: a list of 6000 wants a file of 48000 bytes.
const std::optional<RepeatRule> kWeekdayRepeat = RepeatRule{48000, 5999};

class CallListExportTest : public testing::TestWithParam<Backend> {
 protected:
  CallListExportTest()
      : campaign_(test_support::CampaignBackendFor(GetParam()), folder_.path(), "campaign"),
        station_(GetParam(), folder_.path(), "station"),
        campaign_connection_(campaign_db::MakeCampaignConnection({campaign_.connection_string(), "auto", 20, 1},
                                                                 folder_.path())),
        station_connection_(MakeStationConnection({station_.connection_string(), "station"}, folder_.path())),
        SQLQuery1_("SQLQuery1", campaign_connection_),
        Query1_("Query1", station_connection_, &trace_, {kEmptyInfText}),
        Inf_(station_connection_) {
    std::filesystem::create_directory(folder_ / "station");
  }

  // An export as the run does it: in a transaction where Inf can roll back under `transactions`.
  ExportResult Export(const std::optional<RepeatRule>& repeat = kWeekdayRepeat,
                      StationTransactions transactions = StationTransactions::kAuto) {
    const bool transactional = HowInfIsReplaced(station_connection_, transactions).atomic;
    return ExportCallList({SQLQuery1_, station_connection_, Query1_, Inf_, transactional}, repeat, station_file_);
  }

  // A connection of its own to the station, sending Inf's rows by `mode`; `more` is added to an
  // ODBC connection string.
  db::Database StationSendingBy(InsertMode mode, const std::string& more = "") {
    StationSettings settings{station_.connection_string() + more, "station"};
    settings.insert_mode = mode;
    return MakeStationConnection(settings, folder_.path());
  }

  // Rows of the call list with consecutive user ids, as one insert per batch.
  void AddPhones(const std::vector<std::string>& phone_literals) {
    const std::size_t kBatch = 500;
    for (std::size_t first = 0; first < phone_literals.size(); first += kBatch) {
      std::string sql = "insert into lst_obz_cur_mnt (user_id, phone) values ";
      for (std::size_t i = first; i < std::min(phone_literals.size(), first + kBatch); ++i) {
        sql += fmt::format("{}({},{})", i == first ? "" : ",", next_user_++, phone_literals[i]);
      }
      campaign_.Execute(sql);
    }
  }
  void AddNumbers(std::size_t count, long long first_number) {
    std::vector<std::string> phones;
    for (std::size_t i = 0; i < count; ++i) phones.push_back(std::to_string(first_number + static_cast<long long>(i)));
    AddPhones(phones);
  }
  // Phones that are text in the campaign database, wider than Inf's.
  void MakePhonesText() {
    if (campaign_.backend() == Backend::kPostgresOdbc) {
      campaign_.Execute("alter table lst_obz_cur_mnt alter column phone type varchar(40)");
      return;
    }
    // SQLite changes no column's type, and an integer column makes a number of "0079...".
    campaign_.Execute("drop table lst_obz_cur_mnt");
    campaign_.Execute(
        "create table lst_obz_cur_mnt (user_id integer not null, phone varchar(40), date_cr timestamp, "
        "deb_status varchar(1))");
  }

  std::vector<std::vector<std::string>> InfRows() {
    return station_.Rows(
        "select \"Набор(Да/Нет)\", \"Телефон1 (#)\", \"Резерв\", \"Результат\", \"Попыток\" from Inf");
  }
  std::vector<std::string> InfPhones() {
    std::vector<std::string> phones;
    for (const auto& row : InfRows()) phones.push_back(row.at(1));
    return phones;
  }

  test_support::TempFolder folder_;
  test_support::TestDatabase campaign_;
  test_support::TestDatabase station_;
  db::Database campaign_connection_;
  db::Database station_connection_;
  db::Statement SQLQuery1_;
  std::ostringstream trace_;  // Query1's statements, as --verbose shows them
  db::Statement Query1_;
  InfTable Inf_;
  std::filesystem::path station_file_ = folder_ / "station" / "15122026083000.txt";
  int next_user_ = 1;
};

TEST_P(CallListExportTest, EmptyListGivesEmptyTableAndFile) {
  station_.Execute("insert into Inf (\"Телефон1 (#)\") values ('old')");
  const ExportResult result = Export();
  EXPECT_EQ(result.passes, 1);
  EXPECT_EQ(result.row_count, 0);
  EXPECT_EQ(result.rows_handed_over, 0);
  EXPECT_EQ(result.file_size, 0u);
  EXPECT_TRUE(InfRows().empty());
  EXPECT_EQ(FileBytes(station_file_), "");
  // The count is left open for the caller.
  ASSERT_TRUE(SQLQuery1_.Active());
  EXPECT_EQ(SQLQuery1_.FieldByName("cnt").AsInteger(), 0);
}

TEST_P(CallListExportTest, EveryRowBecomesARecordAndALineInTheServersOrder) {
  // More rows than one round trip fetches; 11-digit numbers as the station dials them.
  AddNumbers(45, 79160000000);
  const ExportResult result = Export();
  EXPECT_EQ(result.passes, 1);
  EXPECT_EQ(result.row_count, 45);
  EXPECT_EQ(result.rows_handed_over, 45);

  std::string expected_file;
  std::vector<std::vector<std::string>> expected_rows;
  for (const auto& row : campaign_.Rows("select phone from lst_obz_cur_mnt")) {
    expected_file += row[0] + "\r\n";
    expected_rows.push_back({"0", row[0], "", "", "0"});  // the station's own field keeps its default
  }
  EXPECT_EQ(FileBytes(station_file_), expected_file);
  EXPECT_EQ(result.file_size, expected_file.size());
  EXPECT_EQ(InfRows(), expected_rows);
  EXPECT_EQ(InfRows().front()[1], "79160000000");
}

TEST_P(CallListExportTest, NullAndNumericPhonesAreExact) {
  AddPhones({"79161234567", "NULL", "7"});
  Export();
  EXPECT_EQ(FileBytes(station_file_), "79161234567\r\n\r\n7\r\n");
  EXPECT_EQ(InfPhones(), (std::vector<std::string>{"79161234567", "<null>", "7"}));
}

TEST_P(CallListExportTest, TextPhonesAreWrittenInTheStationsCodePage) {
  MakePhonesText();
  AddPhones({"'+7 (916) 123-45-67'", "'доб. 12'", "''"});
  Export();
  EXPECT_EQ(FileBytes(station_file_), "+7 (916) 123-45-67\r\n\xE4\xEE\xE1. 12\r\n\r\n");
  EXPECT_EQ(InfPhones(), (std::vector<std::string>{"+7 (916) 123-45-67", "доб. 12", ""}));
}

// Every way the station's driver may be told to send the rows, with its settings name.
const std::vector<std::pair<InsertMode, const char*>> kInsertModes{
    {InsertMode::kAuto, "auto"}, {InsertMode::kMultiRow, "multi_row"}, {InsertMode::kArray, "array"},
    {InsertMode::kSingle, "single"}};

// However the station's driver is told to send them, Inf gets the rows of the file, in its order,
// across more than one batch.
TEST_P(CallListExportTest, EveryInsertModeHandsOverTheSameRows) {
  AddNumbers(1001, 79160000000);
  std::vector<std::vector<std::string>> expected;
  for (const auto& row : campaign_.Rows("select phone from lst_obz_cur_mnt")) expected.push_back({"0", row[0], "", "", "0"});
  for (const auto& [mode, name] : kInsertModes) {
    SCOPED_TRACE(name);
    db::Database station = StationSendingBy(mode);
    db::Statement query1("Query1", station, nullptr, {kEmptyInfText});
    InfTable inf(station);
    EXPECT_EQ(ExportCallList({SQLQuery1_, station, query1, inf}, kWeekdayRepeat, station_file_).rows_handed_over, 1001);
    EXPECT_EQ(InfRows(), expected);
  }
}

TEST_P(CallListExportTest, ShortNumbersRepeatUpToTheBound) {
  AddNumbers(6000, 10000);  // 7 bytes a line: 42000 bytes, below 48000 for a full list
  const ExportResult result = Export(kWeekdayRepeat);
  EXPECT_EQ(result.passes, kMaxExportPasses);
  EXPECT_EQ(result.file_size, 42000u);
  EXPECT_EQ(InfRows().size(), 6000u);
}

TEST_P(CallListExportTest, LargeFileStopsAfterOnePass) {
  AddNumbers(10000, 7916000000000);  // 15 bytes a line: 150000 bytes
  const ExportResult result = Export(kWeekdayRepeat);
  EXPECT_EQ(result.passes, 1);
  EXPECT_EQ(result.file_size, 150000u);
}

TEST_P(CallListExportTest, StationFileThatCannotBeWrittenFailsNamingItAndKeepsInf) {
  AddNumbers(3, 79160000000);
  const auto station_folder = folder_ / "station";
  // Each is refused before Inf is touched, so even a table that cannot roll back keeps its list:
  // the file's temporary file is made first, and anything at the file's name that is no regular
  // file is refused.
  const struct {
    const char* description;
    std::filesystem::path file;
    std::function<bool(const std::filesystem::path&)> make;  // false where the platform cannot
    const char* reason;
  } cases[] = {
      {"missing folder", folder_ / "no-such-folder" / "15122026083000.txt", {}, ""},
      {"a folder at the file's name", station_folder / "15122026083000.txt",
       [](const std::filesystem::path& at) { return std::filesystem::create_directories(at / "inside"); },
       "a folder, not a regular file"},
      {"a FIFO at the file's name", station_folder / "15122026083001.txt", test_support::CreateFifo,
       "a FIFO, not a regular file"},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    station_file_ = c.file;
    if (c.make && !c.make(station_file_)) continue;
    made += c.make ? 1 : 0;
    station_.Execute("delete from Inf");
    station_.Execute("insert into Inf (\"Телефон1 (#)\") values ('previous')");
    const std::string error = FailureText([&] { Export(); });
    EXPECT_NE(error.find(station_file_.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(InfPhones(), std::vector<std::string>{"previous"});
    SQLQuery1_.Close();
  }
  // Nothing left in the station folder but what was in the way.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(station_folder), {}), made);
}

// A stop that comes while the pass's figures are recorded (the record on disk, the start then
// ending) leaves the temporary file beside the station file's name: the next start reads from it
// that the file never reached the station, and hands the list over again. Inf keeps its list.
TEST_P(CallListExportTest, AStopWhileTheFiguresAreRecordedLeavesTheTemporaryFile) {
  struct StoppedOnceRecorded : HandOffProgress {
    std::int64_t recorded_rows = -1;
    void Begun() override {}
    void Written(const ExportResult& pass) override {
      recorded_rows = pass.rows_handed_over;
      throw platform::Failure("stopped by SIGTERM while exporting");
    }
    void NotRenamed() override {}
  } progress;
  AddNumbers(3, 79160000000);
  station_.Execute("insert into Inf (\"Телефон1 (#)\") values ('previous')");
  const bool transactional = HowInfIsReplaced(station_connection_, StationTransactions::kAuto).atomic;
  const std::string error = FailureText([&] {
    ExportCallList({SQLQuery1_, station_connection_, Query1_, Inf_, transactional}, kWeekdayRepeat, station_file_,
                   &progress);
  });
  EXPECT_NE(error.find("stopped by SIGTERM"), std::string::npos) << error;
  EXPECT_EQ(progress.recorded_rows, 3);
  EXPECT_TRUE(platform::HasTemporaryFileFor(station_file_));
  EXPECT_FALSE(std::filesystem::exists(station_file_));
  if (transactional) {
    EXPECT_EQ(InfPhones(), std::vector<std::string>{"previous"});
  }
}

TEST_P(CallListExportTest, PhonesTheStationCannotTakeAreLeftOutOfBothAndTheRestHandedOver) {
  MakePhonesText();
  // The SQLite ODBC driver mangles a character beyond 16 bits in a statement's text.
  const std::string emoji = campaign_.backend() == Backend::kPostgresOdbc ? "chr(128512)" : "char(128512)";
  const struct {
    std::string literal;
    const char* shown;   // as the warning shows it; nullptr for a phone handed over
    const char* reason;
  } cases[] = {
      {"'79160000001'", nullptr, nullptr},
      {"'7916\r0000002'", "\"7916\\x0D0000002\"", "holds a line break"},
      {"'7916000\n0003'", "\"7916000\\x0A0003\"", "holds a line break"},
      {"'☎ 79160000004'", "\"\\xE2\\x98\\x8E\\x2079160000004\"",
       "is not UTF-8 or has a character Windows-1251 lacks"},
      {"'7916 ' || " + emoji, "\"7916\\x20\\xF0\\x9F\\x98\\x80\"",
       "is not UTF-8 or has a character Windows-1251 lacks"},
      {"'+7 (916) 123-45-67-89'", "\"+7\\x20(916)\\x20123-45-67-89\"",
       "is longer than the 20 characters of Inf's phone field"},
      {"'+7 (916) 123-45-6789'", nullptr, nullptr},  // 20 characters: just fits
      {"'+7 (916) 123-45-6 дд'", nullptr, nullptr},  // 20 characters, 22 bytes of UTF-8
      {"NULL", nullptr, nullptr},                     // no number is no bad row
      {"''", nullptr, nullptr},
      {"'79160000011'", nullptr, nullptr},
  };
  std::vector<std::string> literals;
  std::vector<LeftOutRow> expected_left_out;
  for (const auto& c : cases) {
    literals.push_back(c.literal);
    if (c.shown != nullptr) expected_left_out.push_back({std::to_string(literals.size()), c.shown, c.reason});
  }
  AddPhones(literals);
  station_.Execute("insert into Inf (\"Телефон1 (#)\") values ('previous')");

  const ExportResult result = Export();
  EXPECT_EQ(result.rows_left_out, expected_left_out);
  EXPECT_EQ(result.rows_handed_over, 6);
  EXPECT_EQ(result.row_count, 11);
  // Inf and the file hold the same rows in the same order.
  EXPECT_EQ(InfPhones(), (std::vector<std::string>{"79160000001", "+7 (916) 123-45-6789", "+7 (916) 123-45-6 дд",
                                                   "<null>", "", "79160000011"}));
  EXPECT_EQ(FileBytes(station_file_), "79160000001\r\n+7 (916) 123-45-6789\r\n+7 (916) 123-45-6 \xE4\xE4\r\n\r\n\r\n79160000011\r\n");
}

// A phone with a NUL byte is left out with the rest handed over, on every store and with every
// insert mode; and the hand-off proves itself by counting Inf. A MariaDB Inf whose phone field is
// a number dropped such a batch without an error. (PostgreSQL holds no NUL in text: the list comes
// from SQLite here.)
TEST_P(CallListExportTest, NulPhonesAreLeftOutAndInfIsCountedWithEveryInsertMode) {
  if (GetParam() == Backend::kMariadbInnodb || GetParam() == Backend::kMariadbAria) {
    station_.Execute("alter table Inf modify \"Телефон1 (#)\" bigint");
  }
  const std::filesystem::path nul_folder = folder_ / "nul_phones";  // "nul" alone names a device on Windows
  std::filesystem::create_directory(nul_folder);
  test_support::TestDatabase campaign(Backend::kSqlite, nul_folder, "campaign");
  campaign.Execute(
      "insert into lst_obz_cur_mnt (user_id, phone) values (1, '79160000001'), (2, '7916' || char(0) || '0000002')");
  db::Database campaign_connection =
      campaign_db::MakeCampaignConnection({campaign.connection_string(), "auto", 20, 1}, folder_.path());
  db::Statement list("SQLQuery1", campaign_connection);
  for (const auto& [mode, name] : kInsertModes) {
    SCOPED_TRACE(name);
    db::Database station = StationSendingBy(mode);
    db::Statement empty_inf("Query1", station, nullptr, {kEmptyInfText});
    InfTable inf(station);
    const bool atomic = HowInfIsReplaced(station, StationTransactions::kAuto).atomic;
    const ExportResult result = ExportCallList({list, station, empty_inf, inf, atomic}, kWeekdayRepeat, station_file_);
    EXPECT_EQ(result.rows_left_out, (std::vector<LeftOutRow>{{"2", "\"7916\\x000000002\"", "holds a NUL byte"}}));
    EXPECT_EQ(result.rows_handed_over, 1);
    EXPECT_EQ(InfPhones(), std::vector<std::string>{"79160000001"});
    EXPECT_EQ(FileBytes(station_file_), "79160000001\r\n");
    list.Close();
  }
}

TEST_P(CallListExportTest, FailureInAPassLeavesThePreviousCompleteListOrAnEmptyInf) {
  station_.Execute("create unique index inf_phone on Inf (\"Телефон1 (#)\")");
  for (const StationTransactions transactions : {StationTransactions::kAuto, StationTransactions::kNone}) {
    SCOPED_TRACE(transactions == StationTransactions::kAuto ? "transactions = auto" : "transactions = none");
    // (The count left open holds a read lock on a SQLite campaign file; the run closes it before
    // it goes on.)
    SQLQuery1_.Close();
    campaign_.Execute("delete from lst_obz_cur_mnt");
    AddNumbers(2, 79160000001);
    Export(kWeekdayRepeat, transactions);
    const std::string complete_file = FileBytes(station_file_);
    const auto complete_rows = InfRows();

    // A phone Inf already holds fails the next pass half-way through.
    SQLQuery1_.Close();
    campaign_.Execute("delete from lst_obz_cur_mnt");
    AddNumbers(1, 79160000011);
    AddNumbers(2, 79160000011);
    const std::string failure = FailureText([&] { Export(kWeekdayRepeat, transactions); });
    EXPECT_EQ(failure.rfind(station_connection_.Describe() + ": cannot store ", 0), 0u) << failure;
    EXPECT_EQ(FileBytes(station_file_), complete_file);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "station"), {}), 1);  // no temporary left
    if (HowInfIsReplaced(station_connection_, transactions).atomic) {
      EXPECT_EQ(InfRows(), complete_rows);
    } else {
      // Emptied again: no part of a list stays for the station to dial.
      EXPECT_EQ(InfPhones(), std::vector<std::string>{});
    }
  }
}

TEST_P(CallListExportTest, RowsInfRefusesFailNamingTheStationDatabaseAndFile) {
  station_.Execute("create unique index inf_phone on Inf (\"Телефон1 (#)\")");
  AddNumbers(2, 79160000000);
  AddNumbers(1, 79160000000);
  const std::string message = FailureText([&] { Export(); });
  EXPECT_EQ(message.rfind(station_connection_.Describe() + ": cannot store ", 0), 0u) << message;
  EXPECT_NE(message.find(" Inf: "), std::string::npos) << message;
  // Rows sent one by one fail at the row; rows sent in a batch fail when the batch goes.
  const std::string where = "; file " + station_file_.string();
  EXPECT_TRUE(message.ends_with(where) || message.ends_with(where + "; row user_id 3")) << message;
}

bool OnMariadb(Backend backend) { return backend == Backend::kMariadbInnodb || backend == Backend::kMariadbAria; }
bool OnSqlite(Backend backend) { return backend == Backend::kSqlite || backend == Backend::kSqliteOdbc; }

// Inf re-created with its phone field of `type`, on SQLite, which changes no column's type.
std::string SqliteInfWithPhoneOf(const std::string& type) {
  return "create table Inf (\"Набор(Да/Нет)\" varchar(1), \"Телефон1 (#)\" " + type +
         ", \"Резерв\" varchar(40), \"Результат\" varchar(40), \"Попыток\" integer not null default 0)";
}

// A store that makes the phone 79160000002 into 0 on its way in, without a word: a trigger.
std::vector<std::string> TriggerChangingAPhone(Backend backend) {
  if (OnSqlite(backend)) {
    return {"create trigger change_phone after insert on Inf when new.\"Телефон1 (#)\" = '79160000002' begin "
            "update Inf set \"Телефон1 (#)\" = '0' where rowid = new.rowid; end"};
  }
  if (backend == Backend::kPostgresOdbc) {
    return {"create function change_phone() returns trigger language plpgsql as $$ begin "
            "if new.\"Телефон1 (#)\" = '79160000002' then new.\"Телефон1 (#)\" := '0'; end if; return new; end $$",
            "create trigger change_phone before insert on Inf for each row execute function change_phone()"};
  }
  return {"create trigger change_phone before insert on Inf for each row set new.\"Телефон1 (#)\" = "
          "if(new.\"Телефон1 (#)\" = '79160000002', '0', new.\"Телефон1 (#)\")"};
}

std::vector<std::string> TriggerRemoved(Backend backend) {
  if (backend == Backend::kPostgresOdbc) return {"drop trigger change_phone on Inf", "drop function change_phone()"};
  return {"drop trigger change_phone"};
}

// The hand-off reads Inf's phones back before the commit: a phone the store changed on its way in
// (a numeric field outside MariaDB's strict mode, SQLite's INTEGER affinity, a trigger) fails the
// hand-off naming it, with every insert mode, and Inf is left as it was where it can roll back,
// emptied where it cannot: the station never dials what the store made up. A field that only pads
// or drops trailing blanks, or is too narrow for some phones (which are left out), passes.
TEST_P(CallListExportTest, PhonesTheStoreChangesOnTheWayInFailTheHandOff) {
  const Backend backend = GetParam();
  // MariaDB's default is strict: a value out of range is refused, not changed.
  const std::string non_strict = ";INITSTMT=set session sql_mode = ''";
  const std::string fixed_width = OnSqlite(backend) ? "" : "alter table Inf " + std::string(OnMariadb(backend) ? "modify \"Телефон1 (#)\"" : "alter column \"Телефон1 (#)\" type") + " char(20)";
  const struct Case {
    const char* description;
    bool applies;
    std::vector<std::string> station_setup;
    std::vector<std::string> station_undo;  // after the case
    std::string connection_more;
    std::vector<std::string> phones;  // literals, of text phones
    const char* failure;              // a part of the failure's message; nullptr where the hand-off passes
    std::int64_t handed_over = 0;     // where it passes
  } cases[] = {
      {"a trigger", true, TriggerChangingAPhone(backend), TriggerRemoved(backend), "", {"'79160000001'", "'79160000002'"},
       "Inf does not hold the phones as sent: the phone \"79160000002\" of user_id 2 is not in Inf as sent, and Inf "
       "holds \"0\", which was not sent; "},
      {"SQLite's INTEGER affinity", OnSqlite(backend), {"drop table Inf", SqliteInfWithPhoneOf("integer")}, {}, "",
       {"'79160000001'", "'0079160000002'"},
       "the phone \"0079160000002\" of user_id 2 is not in Inf as sent, and Inf holds \"79160000002\", which was not "
       "sent; "},
      {"int outside strict mode", OnMariadb(backend), {"alter table Inf modify \"Телефон1 (#)\" int"}, {}, non_strict,
       {"'79160000001'", "'79160000002'"},
       "the phone \"79160000001\" of user_id 1 is not in Inf as sent, and Inf holds \"2147483647\", which was not "
       "sent (2 phones sent are not in Inf); "},
      {"decimal(10,0) outside strict mode", OnMariadb(backend),
       {"alter table Inf modify \"Телефон1 (#)\" decimal(10,0)"}, {}, non_strict, {"'79160000001'", "'79160000002'"},
       "Inf holds \"9999999999\", which was not sent (2 phones sent are not in Inf); "},
      {"int in strict mode", OnMariadb(backend), {"alter table Inf modify \"Телефон1 (#)\" int"}, {}, "",
       {"'79160000001'", "'79160000002'"}, "Out of range value"},
      {"varchar(5) outside strict mode", OnMariadb(backend), {"alter table Inf modify \"Телефон1 (#)\" varchar(5)"},
       {}, non_strict, {"'79160000001'", "'12345'"}, nullptr, 1},
      {"char(20)", !OnSqlite(backend), {fixed_width}, {}, "", {"'79160000001'", "'7916 '", "''"}, nullptr, 3},
  };
  MakePhonesText();
  for (const Case& c : cases) {
    if (!c.applies) continue;
    SCOPED_TRACE(c.description);
    for (const std::string& sql : c.station_setup) station_.Execute(sql);
    SQLQuery1_.Close();
    campaign_.Execute("delete from lst_obz_cur_mnt");
    next_user_ = 1;
    AddPhones(c.phones);
    for (const auto& [mode, name] : kInsertModes) {
      SCOPED_TRACE(name);
      station_.Execute("delete from Inf");
      station_.Execute("insert into Inf (\"Телефон1 (#)\") values ('1')");
      db::Database station = StationSendingBy(mode, backend == Backend::kSqlite ? "" : c.connection_more);
      db::Statement empty_inf("Query1", station, nullptr, {kEmptyInfText});
      InfTable inf(station);
      const bool atomic = HowInfIsReplaced(station, StationTransactions::kAuto).atomic;
      const auto hand_over = [&] { return ExportCallList({SQLQuery1_, station, empty_inf, inf, atomic}, kWeekdayRepeat, station_file_); };
      SQLQuery1_.Close();
      if (c.failure == nullptr) {
        EXPECT_EQ(hand_over().rows_handed_over, c.handed_over);
        EXPECT_EQ(InfPhones().size(), static_cast<std::size_t>(c.handed_over));
        continue;
      }
      const std::string failure = FailureText(hand_over);
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
      if (failure.find("Inf does not hold") != std::string::npos) {
        EXPECT_NE(failure.find(atomic ? "; Inf is left as it was" : "; Inf is emptied, as its store cannot roll back"),
                  std::string::npos)
            << failure;
      }
      EXPECT_EQ(InfPhones(), atomic ? std::vector<std::string>{"1"} : std::vector<std::string>{});
      EXPECT_FALSE(std::filesystem::exists(station_file_));
    }
    for (const std::string& sql : c.station_undo) station_.Execute(sql);
  }
}

// Where Inf cannot roll back, rows others put in while the pass ran are a surplus the station may
// be reading already: the hand-off stands as long as every phone sent is there as sent.
TEST_P(CallListExportTest, ASurplusInAnInfThatCannotRollBackPassesWhenEveryPhoneSentIsThere) {
  if (!OnSqlite(GetParam())) GTEST_SKIP() << "a trigger that adds a row to its own table is SQLite's";
  MakePhonesText();
  AddPhones({"'79160000001'", "'79160000002'"});
  station_.Execute(
      "create trigger another_row after insert on Inf when new.\"Телефон1 (#)\" = '79160000002' begin "
      "insert into Inf (\"Телефон1 (#)\") values ('79169999999'); end");
  const ExportResult result = Export(kWeekdayRepeat, StationTransactions::kNone);
  EXPECT_EQ(result.rows_sent, 2);
  EXPECT_EQ(result.rows_handed_over, 3);
  EXPECT_EQ(FileBytes(station_file_), "79160000001\r\n79160000002\r\n");

  // A phone sent that is not there fails it all the same, and empties Inf.
  SQLQuery1_.Close();
  station_.Execute(
      "create trigger change_phone after insert on Inf when new.\"Телефон1 (#)\" = '79160000001' begin "
      "update Inf set \"Телефон1 (#)\" = '0' where rowid = new.rowid; end");
  const std::string failure = FailureText([&] { Export(kWeekdayRepeat, StationTransactions::kNone); });
  EXPECT_NE(failure.find("the phone \"79160000001\" of user_id 1 is not in Inf as sent, and Inf holds \"0\""),
            std::string::npos)
      << failure;
  EXPECT_EQ(InfPhones(), std::vector<std::string>{});
}

TEST_P(CallListExportTest, InfIsReplacedAtomicallyWhereTheStoreCanRollBack) {
  const InfReplacement automatic = HowInfIsReplaced(station_connection_, StationTransactions::kAuto);
  if (GetParam() == Backend::kMariadbAria) {
    EXPECT_FALSE(automatic.atomic);
    EXPECT_EQ(automatic.why_not, "Inf is a table of the Aria engine, which cannot roll back");
  } else {
    EXPECT_TRUE(automatic.atomic) << automatic.why_not;
  }
  // Declared by the settings, whatever the store says.
  EXPECT_FALSE(HowInfIsReplaced(station_connection_, StationTransactions::kNone).atomic);

  // A view has no engine of its own that the catalog names: the run cannot tell that it rolls back.
  if (!OnMariadb(GetParam())) return;
  station_.Execute("alter table Inf rename to inf_data");
  station_.Execute("create view Inf as select * from inf_data");
  const InfReplacement view = HowInfIsReplaced(station_connection_, StationTransactions::kAuto);
  EXPECT_FALSE(view.atomic);
  EXPECT_EQ(view.why_not, "Inf is a view of the unknown engine, which the run cannot tell rolls back");
}

TEST_P(CallListExportTest, InfIsFoundByItsStoredNameWhateverItsLetterCase) {
  AddNumbers(2, 79160000000);
  // In two steps: SQLite takes no new name that differs in case only.
  station_.Execute("alter table Inf rename to inf_before");
  station_.Execute("alter table inf_before rename to \"INF\"");
  Export();
  EXPECT_EQ(station_.Rows("select \"Телефон1 (#)\" from \"INF\""),
            (std::vector<std::vector<std::string>>{{"79160000000"}, {"79160000001"}}));
  const std::string trace = trace_.str();
  EXPECT_NE(trace.find("Query1: delete from inf\nQuery1 as sent: delete from "), std::string::npos) << trace;
  EXPECT_NE(trace.find("INF"), std::string::npos) << trace;

  // Where names keep their case a second table may differ from it in case only: which one the
  // station reads is not for the run to guess.
  if (GetParam() == Backend::kSqlite || GetParam() == Backend::kSqliteOdbc) return;
  SQLQuery1_.Close();
  station_.Execute("create table \"inf\" (\"Телефон1 (#)\" varchar(20))");
  const std::string message = FailureText([&] { Export(); });
  EXPECT_NE(message.find("2 tables named Inf without regard to case"), std::string::npos) << message;
  EXPECT_NE(message.find("\"INF\""), std::string::npos) << message;
  EXPECT_NE(message.find("\"inf\""), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Backends, CallListExportTest, testing::ValuesIn(test_support::StationBackends()),
                         test_support::BackendTestName);

TEST(RepeatRuleTest, APassIsMadeAgainOnlyWhenTheFileIsShortForAFullList) {
  const struct {
    std::optional<RepeatRule> rule;
    std::uintmax_t file_size;
    std::int64_t row_count;
    bool again;
  } cases[] = {
      {kWeekdayRepeat, 47999, 6000, true},  {kWeekdayRepeat, 48000, 6000, false},
      {kWeekdayRepeat, 100, 5999, false},   {kWeekdayRepeat, 150000, 10000, false},
      {std::nullopt, 0, 100000, false},  // a day without the rule: never again
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NeedsAnotherPass(c.rule, c.file_size, c.row_count), c.again)
        << (c.rule ? "with" : "without") << " the rule, " << c.file_size << " bytes, " << c.row_count << " rows";
  }
}

}  // namespace
}  // namespace dialer
