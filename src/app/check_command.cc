#include "app/check_command.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/failure_report.h"
#include "app/packaged_layout.h"
#include "app/report_files.h"
#include "app/service_view.h"
#include "campaign_db/campaign_connection.h"
#include "db/connection.h"
#include "db/odbc_driver_logs.h"
#include "db/statement.h"
#include "dialer/inf_name.h"
#include "dialer/inf_replacement.h"
#include "dialer/inf_table.h"
#include "dialer/station_connection.h"
#include "platform/date_time_text.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/same_file.h"
#include "platform/temporary_file.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"
#include "run/day_history.h"
#include "run/day_kind.h"
#include "run/day_record_file.h"
#include "run/day_state.h"
#include "run/fill_rules.h"

namespace app {
namespace {

// The campaign tables and columns the run's statements use; a test runs every statement against
// a database of these alone.
const CheckedTable kCampaignTables[] = {
    {"ctrl_lst_obz", {"date_update"}},
    {"lst_obz_cur_mnt", {"user_id", "phone", "date_cr", "deb_status"}},
    {"lst_obz_cur_mnt_prev", {"user_id", "phone"}},
    {"lst_obz_cur_mnt_all", {"user_id", "phone"}},
    {"lst_obz_complete", {"user_id", "deb_status"}},
};

std::string Join(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// The lines of the check, and whether one failed.
class Checklist {
 public:
  explicit Checklist(std::ostream& out) : out_(out) {}

  void Pass(const std::string& item, const std::string& detail) { Line("ok  ", item, detail); }
  void Warn(const std::string& item, const std::string& detail) { Line("warn", item, detail); }
  void Fail(const std::string& item, const std::string& reason) {
    failed_ = true;
    Line("FAIL", item, reason);
  }
  // Passes `item` with what `check` returns; a failure it throws fails the item with its message.
  bool Try(const std::string& item, const std::function<std::string()>& check) {
    try {
      Pass(item, check());
      return true;
    } catch (const platform::Failure& failure) {
      // An item that is the failure's database says it already: once is enough.
      platform::FailureContext context = failure.context();
      if (context.database == item) context.database.clear();
      Fail(item, platform::FailureMessage(context));
      return false;
    } catch (const std::exception& failure) {
      Fail(item, failure.what());
      return false;
    }
  }
  bool failed() const { return failed_; }

 private:
  void Line(const char* mark, const std::string& item, const std::string& detail) {
    // Names, messages and values from outside are escaped (ShownLine).
    out_ << mark << "  " << ShownLine(item) << (detail.empty() ? "" : ": " + ShownLine(detail)) << '\n';
    out_.flush();
  }

  std::ostream& out_;
  bool failed_ = false;
};

// Opens `database`: its product, driver and how long the login took, and what `more` adds.
bool CheckLogin(Checklist& list, db::Database& database, platform::Clock& clock,
                const std::function<std::string(db::Connection&)>& more = {}) {
  return list.Try(database.Describe(), [&] {
    const auto start = clock.Elapsed();
    db::Connection& connection = database.connection();
    const auto login = clock.Elapsed() - start;
    std::string detail = fmt::format("{} through {}", connection.DbmsName(), connection.DriverName());
    if (more) detail += ", " + more(connection);
    return detail + fmt::format(", login {} ms", login.count());
  });
}

// Fails unless `table` has the `columns`: a query of them that returns no row.
void ProbeColumns(db::Database& database, const std::string& table, const std::vector<std::string>& columns,
                  std::ostream* verbose) {
  db::Statement probe("column probe", database, verbose,
                      {fmt::format("select {} from {} where 1=0", Join(columns), table)});
  probe.Open();
  probe.Close();
}

std::string Places(const std::vector<std::filesystem::path>& places) {
  std::string text;
  for (const std::filesystem::path& place : places) text += (text.empty() ? "" : ", ") + platform::PathText(place);
  return text;
}

void CheckSettings(Checklist& list, const CheckInput& input) {
  const SettingsLocation& location = input.settings_location;
  const std::string file = platform::PathText(location.file);
  // A deployment always has a settings file: the defaults name no real database.
  if (!location.found) {
    list.Fail("settings", fmt::format("no settings file: looked at {}", Places(location.looked_at)));
    return;
  }
  if (location.given) {
    list.Pass("settings", file + " (--config)");
  } else if (location.looked_at.size() > 1) {
    list.Pass("settings", fmt::format("{} (the first there of {})", file, Places(location.looked_at)));
  } else {
    list.Pass("settings", file);
  }
  const std::string others = platform::OthersWhoMayRead(location.file, input.working_directory);
  if (!others.empty()) {
    list.Warn("settings file access",
              fmt::format("{} may be read by {}: it holds the passwords; let only the account that runs the job "
                          "(and root) read it",
                          file, others));
  }
}

// psqlODBC's log of every connection, where the driver's registration or the data source turns
// it on: a log of the statements and their data that nobody reads and nothing removes.
void CheckDriverLogs(Checklist& list, const std::string& database, const std::string& connection) {
  const std::optional<std::string_view> odbc = db::OdbcPart(connection);
  if (!odbc) return;
  const db::odbc::DriverLogs logs = db::odbc::PsqlodbcLogs(*odbc);
  if (!logs.psqlodbc) return;
  const std::string item = database + " driver logs";
  if (logs.on.empty()) {
    list.Pass(item, "psqlODBC's CommLog and Debug are off");
    return;
  }
  std::string settings;
  for (const db::odbc::DriverLogSetting& setting : logs.on) {
    settings += fmt::format("{}{}={} in {}", settings.empty() ? "" : ", ", setting.key, setting.value, setting.place);
  }
  list.Warn(item, settings +
                      ": psqlODBC writes a log of every connection, its statements and data (phone numbers "
                      "included), into the temporary folder; set " + std::string(logs.on.size() > 1 ? "them" : "it") + " to 0 there");
}

// A data source's password in the system's data source file, which every account may read unless
// its mode says otherwise: the settings file, readable by the job's account alone, is the place.
void CheckDataSourcePasswords(Checklist& list, const CheckInput& input) {
  const std::pair<const char*, const std::string*> connections[] = {
      {"campaign database", &input.settings.campaign.connection}, {"station database", &input.settings.station.connection}};
  for (const auto& [database, connection] : connections) {
    const std::optional<std::string_view> odbc = db::OdbcPart(*connection);
    if (!odbc) continue;
    const std::string file = db::odbc::SystemDataSourceFileWithPassword(*odbc);
    if (file.empty()) continue;
    const std::string others = platform::OthersWhoMayRead(platform::PathFromUtf8(file));
    if (others.empty()) continue;
    list.Warn(std::string(database) + " data source",
              fmt::format("its password is in {}, which {} may read: remove it there and give Uid and Pwd in the "
                          "connection of the settings file, which only the job's account and root read",
                          file, others));
  }
}

void CheckCampaign(Checklist& list, const CheckInput& input) {
  CheckDriverLogs(list, "campaign database", input.settings.campaign.connection);
  db::Database database = campaign_db::MakeCampaignConnection(input.settings.campaign, input.working_directory);
  const bool open = CheckLogin(list, database, input.clock, [&](db::Connection& connection) {
    return fmt::format("dialect {}",
                       campaign_db::DialectName(campaign_db::ChosenDialect(input.settings.campaign, connection)));
  });
  if (!open) return;
  for (const CheckedTable& table : kCampaignTables) {
    list.Try(fmt::format("campaign table {} ({})", table.table, Join(table.columns)), [&] {
      ProbeColumns(database, table.table, table.columns, input.verbose);
      return std::string();
    });
  }
}

void CheckStation(Checklist& list, const CheckInput& input) {
  CheckDriverLogs(list, "station database", input.settings.station.connection);
  db::Database database = dialer::MakeStationConnection(input.settings.station, input.working_directory);
  if (!CheckLogin(list, database, input.clock)) return;
  const std::vector<std::string> fields = {dialer::kDialFlagField, dialer::kPhoneField, dialer::kReserveField,
                                           dialer::kResultField};
  list.Try(fmt::format("station table Inf ({})", Join(fields)), [&] {
    // Inf as the store keeps its name; the fields qualified by it, as SQLite takes a quoted name
    // that names no column for a string.
    const std::string table = dialer::InfNameAsSent(database.connection());
    std::vector<std::string> quoted;
    for (const std::string& field : fields) quoted.push_back(table + "." + database.connection().QuotedName(field));
    ProbeColumns(database, table, quoted, input.verbose);
    // A run hands over no phone that it reads back changed; check says why it would fail.
    const db::ColumnType phone = dialer::InfTable(database).FieldType(dialer::kPhoneField);
    if (!phone.characters) {
      throw platform::Failure(fmt::format(
          "its field {} is of type {}, not of a character type: a store may make another number of a phone put "
          "in it (MariaDB outside strict mode makes 79161234567 into 2147483647 in an int), and a run that reads "
          "such a phone back fails its hand-off; make it varchar",
          dialer::kPhoneField, phone.name.empty() ? "none declared" : platform::VisibleText(phone.name)));
    }
    return std::string();
  });
  try {
    const dialer::InfReplacement replacement = dialer::HowInfIsReplaced(database, input.settings.station.transactions);
    if (replacement.atomic) {
      list.Pass("station table Inf replacement", "in one transaction: the station sees the old list or the new one");
    } else {
      list.Warn("station table Inf replacement", replacement.why_not);
    }
  } catch (const std::exception& failure) {
    list.Fail("station table Inf replacement", failure.what());
  }
}

// Whether `folder` takes a new file: one of a name nobody reads, created and removed again.
std::string NewFileError(const std::filesystem::path& folder) {
  try {
    platform::ProbeNewFile(folder / "dailyfill-check", platform::TargetAccess::kReadableByAll);
    return "";
  } catch (const platform::Failure& failure) {
    return failure.what();
  }
}

// "1.2 MB": a size for people.
std::string SizeText(std::uintmax_t bytes) {
  if (bytes < 10'000) return fmt::format("{} bytes", bytes);
  if (bytes < 10'000'000) return fmt::format("{} kB", bytes / 1000);
  return fmt::format("{} MB", bytes / 1'000'000);
}

// "" when `folder` has `needed` bytes free, else why it lacks them; "" too where the system does
// not say (a share may not).
std::string LackOfSpace(const std::filesystem::path& folder, std::uintmax_t needed) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  if (error || space.available >= needed) return "";
  return fmt::format("{} free", SizeText(space.available));
}

// What a day's station file may take: the last hand-off's file, else a Friday's full list of the
// longest phones; twice over, the new file beside the one it replaces.
std::uintmax_t StationFileRoom(const std::optional<run::DayRecord>& record) {
  constexpr std::uintmax_t kFridayList = 18000;
  constexpr std::uintmax_t kLongestLine = 22;  // 20 characters of Inf's phone field, CR LF
  const std::uintmax_t file = record && record->hand_off ? record->hand_off->file_bytes : kFridayList * kLongestLine;
  return 2 * file;
}

void CheckStationFolder(Checklist& list, const CheckInput& input) {
  const std::filesystem::path folder = dialer::StationFolderFor(input.settings.station, input.working_directory);
  const std::string item = "station folder " + platform::PathText(folder);
  // A file of a name no station reads (not ending in ".txt").
  const std::string error = NewFileError(folder);
  if (error.empty()) {
    std::optional<run::DayRecord> record;
    try {
      record = run::ReadDayRecord(input.working_directory / run::kDayRecordName);
    } catch (const std::exception&) {
      // The day record's item says what is wrong with it; the room is then a Friday's.
    }
    const std::uintmax_t room = StationFileRoom(record);
    if (const std::string lack = LackOfSpace(folder, room); !lack.empty()) {
      list.Fail(item, fmt::format("it takes a new file, but has {} and a day's station file takes up to {} (the "
                                  "new file beside the one it replaces): a run would wait, fill the list and fail "
                                  "at the hand-off; free space there",
                                  lack, SizeText(room)));
    } else {
      list.Pass(item, "takes a new file");
    }
  } else {
    list.Fail(item, fmt::format("cannot create a file in it: {}", error));
  }
  if (platform::SameFile(folder, input.working_directory)) {
    list.Fail(item, "it is the working folder: a station that takes every .txt file in its folder would take "
                    "When.txt and Flag.txt for lists of numbers; give the station a folder of its own");
  }
  // Two campaigns' files in one folder: named in the same second, one would replace the other's,
  // were it not for the rename that replaces nothing; the station mixes their lists all the same.
  for (const PackagedCampaign& other : PackagedCampaigns()) {
    if (input.settings_location.found && platform::SameFile(other.settings_file, input.settings_location.file)) continue;
    try {
      const run::RunSettings settings = LoadSettings(other.settings_file, true);
      if (platform::SameFile(dialer::StationFolderFor(settings.station, other.working_folder), folder)) {
        list.Warn(item, fmt::format("the campaign {} ({}) hands its lists to this folder too: the station takes both "
                                    "campaigns' files as one; give each campaign a station folder of its own",
                                    CampaignName(other.settings_file, true), platform::PathText(other.settings_file)));
      }
    } catch (const std::exception&) {
      // Settings this account cannot read are that campaign's check's to report.
    }
  }
  if (platform::IsOnDriveLetter(platform::PathFromUtf8(input.settings.station.folder))) {
    list.Warn(item, "on a drive letter: a scheduled task that runs whether or not anyone is logged on has no mapped "
                    "drives; use a UNC path (\\\\host\\share\\...)");
  }
}

// A file of [report]: none of the job's own files, a regular file or none, in a folder that takes
// a new file.
void CheckReportFile(Checklist& list, const char* what, const char* key, const std::string& setting,
                     const CheckInput& input, const std::vector<ReportFileClash>& clashes) {
  if (setting.empty()) return;
  const std::filesystem::path file = input.working_directory / platform::PathFromUtf8(setting);
  const std::string item = fmt::format("{} {}", what, platform::PathText(file));
  for (const ReportFileClash& clash : clashes) {
    if (clash.key == key) {
      list.Fail(item, clash.text + "; a run refuses to start");
      return;
    }
  }
  std::error_code error_code;
  if (std::string_view(key) == "log_file" && std::filesystem::is_symlink(file, error_code)) {
    const std::filesystem::path target = std::filesystem::read_symlink(file, error_code);
    list.Fail(item, fmt::format("it is a symbolic link (to {}): a run appends to the file itself, never through a "
                                "link, which anyone who may write its folder could point elsewhere; name the file "
                                "in [report] log_file",
                                platform::PathText(target)));
    return;
  }
  const std::string not_a_file = platform::NotARegularFile(file);
  if (!not_a_file.empty()) {
    list.Fail(item, not_a_file + ": a run leaves it alone and writes none");
    return;
  }
  const std::string error = NewFileError(file.parent_path());
  if (!error.empty()) {
    list.Fail(item, fmt::format("its folder takes no new file: {}", error));
    return;
  }
  std::error_code ignored;
  list.Pass(item, fmt::format("{}; its folder takes a new file",
                              std::filesystem::exists(file, ignored) ? "a regular file" : "none yet"));
}

// What the scheduled run meets that this account and shell may not: the service's account, its
// sandbox and the settings file it is given (service_view.h), and the timer's time against
// [calendar] run_time, by which the alert on a missed working day dates each day's run.
void CheckServiceView(Checklist& list, const CheckInput& input) {
  const ServiceView& view = input.service;
  for (const ServiceLine& line : view.lines) {
    if (line.mark == ServiceLine::Mark::kOk) list.Pass(line.item, line.detail);
    if (line.mark == ServiceLine::Mark::kWarn) list.Warn(line.item, line.detail);
    if (line.mark == ServiceLine::Mark::kFail) list.Fail(line.item, line.detail);
  }
  const auto run_minutes = input.settings.calendar.run_time.count();
  const std::string run_time = fmt::format("{:02}:{:02}", run_minutes / 60, run_minutes % 60);
  if (!view.timer_time.empty() && view.timer_time != run_time) {
    list.Warn("service timer " + view.timer,
              fmt::format("it starts the run at {}, [calendar] run_time says {}: the alert on a working day missed "
                          "counts from run_time; set it to {}",
                          view.timer_time, run_time, view.timer_time));
  }
}

void CheckWorkingFiles(Checklist& list, const CheckInput& input, bool tried_as_account) {
  const std::string folder_item = "working folder " + platform::PathText(input.working_directory) + " access";
  // Flag.txt is replaced through a new file beside it, and the lock file is made there.
  const std::string error = NewFileError(input.working_directory);
  // The record and the history are replaced whole: the new file beside the old.
  std::error_code no_history;
  const std::uintmax_t history = std::filesystem::file_size(input.working_directory / run::kHistoryName, no_history);
  const std::uintmax_t room = 2 * ((no_history ? 0 : history) + 64 * 1024);
  if (const std::string lack = LackOfSpace(input.working_directory, room); error.empty() && !lack.empty()) {
    list.Fail(folder_item, fmt::format("it takes a new file, but has {}, and the day record and the history take "
                                       "{} to be replaced: free space there",
                                       lack, SizeText(room)));
  } else if (error.empty()) {
    list.Pass(folder_item, "takes a new file");
  } else {
    list.Fail(folder_item, fmt::format("cannot create a file in it: {}", error));
  }
  const std::string remark = platform::CheckingAccountRemark(input.working_directory);
  if (remark == "checked as root") {
    // Tried as the service's account, the run's files need no warning that root may use them.
    if (!tried_as_account) {
      list.Warn(folder_item, "checked as root: the files a run as root creates are root's; check as the account "
                             "that runs the job");
    }
  } else if (!remark.empty()) {
    list.Warn(folder_item, remark + ": what passes here may not pass for the job's account");
  }
  const std::filesystem::path run_log = input.working_directory / run::kRunLogName;
  list.Try(fmt::format("run log {}", platform::PathText(run_log)), [&] {
    platform::OpenForAppending(run_log);
    return std::string("can be appended to");
  });
  const std::filesystem::path flag_file = input.working_directory / run::kFlagFileName;
  const std::string item = fmt::format("phase flag {}", platform::PathText(flag_file));
  std::string flag;
  try {
    flag = platform::ReadFirstLine(flag_file);
    platform::OpenForAppending(flag_file);  // a run replaces it: it must be writable
  } catch (const std::exception& failure) {
    list.Fail(item, failure.what());
    return;
  }
  const run::FillPath top_up = run::TopUpPath(flag);
  if (top_up == run::FillPath::kFirstPass) {
    list.Pass(item, "\"0\": first pass over the previous list");
  } else if (top_up == run::FillPath::kSecondPass) {
    list.Pass(item, "\"1\": second pass");
  } else {
    list.Fail(item, fmt::format("{} is neither \"0\" nor \"1\": a run adds nothing and hands nothing over",
                                platform::VisibleText(flag)));
  }
}

// The day record's state: what the last run for a day recorded and what a start would do today.
// An earlier day left unfinished is a warning: its list may not have reached the station.
void CheckDayRecord(Checklist& list, const CheckInput& input) {
  const std::filesystem::path file = input.working_directory / run::kDayRecordName;
  const std::string item = "day record " + platform::PathText(file);
  std::optional<run::DayRecord> record;
  try {
    record = run::ReadOwnDayRecord(file, input.settings.campaign_name);
  } catch (const std::exception& failure) {
    list.Fail(item, failure.what());
    return;
  }
  if (!record) {
    list.Pass(item, "none yet: the next working-day run does its whole day");
    return;
  }
  const platform::LocalTime now = input.clock.Now();
  const std::string today = platform::DateText(now);
  const std::string state = run::WhatAStartWouldDo(*record, today, run::KindOf(now, input.settings.calendar.listed).Runs());
  if (record->date == today) {
    list.Pass(item, "today, " + record->date + ": " + state);
  } else if (record->Done()) {
    list.Pass(item, fmt::format("last day {}, done{}", record->date, state.empty() ? "" : "; " + state));
  } else {
    list.Warn(item, fmt::format("last day {}, not done: {}", record->date, state));
  }
}

// The history of days: how many lines of it can be read, the lines a run sets aside and the days
// dated after today, kept apart. Whatever is wrong with it is a warning: the runs go on without it.
void CheckHistory(Checklist& list, const CheckInput& input) {
  const std::filesystem::path file = input.working_directory / run::kHistoryName;
  const std::string item = "history of days " + platform::PathText(file);
  std::error_code ignored;
  if (!std::filesystem::exists(file, ignored)) {
    list.Pass(item, "none yet: it begins with the first day a run's record moves on from");
    return;
  }
  run::History history;
  try {
    history = run::ReadHistory(file);
  } catch (const std::exception& failure) {
    list.Warn(item, failure.what());
    return;
  }
  const platform::LocalTime today = input.clock.Now();
  std::size_t after_today = 0;
  for (const run::DayRecord& entry : history.entries) after_today += run::DatedAfter(entry, today) ? 1 : 0;
  std::string detail = fmt::format("{} readable", history.entries.size() == 1
                                                     ? std::string("1 line")
                                                     : std::to_string(history.entries.size()) + " lines");
  if (!history.unreadable.empty()) {
    detail += fmt::format("; {} the next run that adds a day sets aside, keeping the whole file as {} ({}{})",
                          history.unreadable.size() == 1 ? "1 line" : std::to_string(history.unreadable.size()) + " lines",
                          platform::PathText(run::SetAsideName(file, today)), history.unreadable.front(),
                          history.unreadable.size() > 1 ? ", ..." : "");
  }
  if (after_today > 0) detail += "; " + run::AfterTodayText(history.entries, today);
  if (history.unreadable.empty() && after_today == 0) {
    list.Pass(item, detail);
  } else {
    list.Warn(item, detail);
  }
}

// The production calendar: readable, and with dates ahead. A year with no date listed is likely
// one whose holidays have not been entered; a weekend day listed as a holiday changes nothing.
void CheckCalendar(Checklist& list, const CheckInput& input) {
  const run::CalendarSettings& settings = input.settings.calendar;
  if (settings.file.empty()) return;
  const std::filesystem::path file = input.working_directory / platform::PathFromUtf8(settings.file);
  const std::string item = "calendar " + platform::PathText(file);
  run::Calendar calendar;
  try {
    calendar = run::Calendar::Read(file);
  } catch (const platform::Failure& failure) {
    // The item names the file: the line, where there is one, and what is wrong follow it.
    platform::FailureContext context = failure.context();
    const std::string name = platform::PathText(file);
    context.action.clear();
    if (context.file.starts_with(name)) {
      context.file = context.file.size() > name.size() ? "line " + context.file.substr(name.size() + 1) : "";
    }
    list.Fail(item, platform::FailureMessage(context));
    return;
  }
  const platform::LocalTime today = input.clock.Now();
  const platform::LocalTime year_ahead = platform::DaysAfter(today, 365);
  int holidays = 0, working = 0, ahead = 0;
  for (const auto& [date, listed] : calendar.days()) {
    (listed.runs ? working : holidays) += 1;
    if (date >= std::tuple(today.year, today.month, today.day) &&
        date <= std::tuple(year_ahead.year, year_ahead.month, year_ahead.day)) {
      ++ahead;
    }
    const platform::LocalTime day = platform::DateOf(std::get<0>(date), std::get<1>(date), std::get<2>(date));
    if (!listed.runs && (day.week_day == platform::kSaturday || day.week_day == platform::kSunday)) {
      list.Warn(item, fmt::format("line {}: {} {} is listed as a holiday, and a {} does not run anyway: is it a working "
                                  "day (\"working\") or a mistake?",
                                  listed.line, platform::WeekDayName(day.week_day), platform::DateText(day),
                                  platform::WeekDayName(day.week_day)));
    }
  }
  if (ahead == 0) {
    list.Warn(item, fmt::format("no date listed from today to {}: next year's holidays not entered yet?",
                                platform::DateText(year_ahead)));
    return;
  }
  list.Pass(item, fmt::format("{} holidays and {} working days listed, {} of them in the next twelve months", holidays,
                              working, ahead));
}

// Whether a run holds the working folder now, read without taking its lock.
void CheckFolderLock(Checklist& list, const CheckInput& input) {
  list.Try("working folder " + platform::PathText(input.working_directory), [&] {
    const std::optional<std::string> holder = platform::ReadFolderLockHolder(input.working_directory);
    if (!holder) return std::string("no run holds it now");
    return holder->empty() ? std::string("a run is starting in it now") : "a run holds it now: " + *holder;
  });
}

}  // namespace

std::span<const CheckedTable> CheckedCampaignTables() { return kCampaignTables; }

void PrintServiceView(const ServiceView& service, std::ostream& out) {
  Checklist list(out);
  for (const ServiceLine& line : service.lines) {
    if (line.mark == ServiceLine::Mark::kOk) list.Pass(line.item, line.detail);
    if (line.mark == ServiceLine::Mark::kWarn) list.Warn(line.item, line.detail);
    if (line.mark == ServiceLine::Mark::kFail) list.Fail(line.item, line.detail);
  }
}

int RunCheck(const CheckInput& input, std::ostream& out) {
  Checklist list(out);
  CheckSettings(list, input);
  CheckServiceView(list, input);
  const bool tried_as_account = input.service.tried_as_account;
  CheckDataSourcePasswords(list, input);
  CheckCampaign(list, input);
  CheckStation(list, input);
  CheckStationFolder(list, input);
  const std::vector<ReportFileClash> clashes =
      ReportFileClashes(input.settings, input.settings_location, input.working_directory);
  CheckReportFile(list, "metrics file", "metrics_file", input.settings.report.metrics_file, input, clashes);
  CheckReportFile(list, "log file", "log_file", input.settings.report.log_file, input, clashes);
  CheckWorkingFiles(list, input, tried_as_account);
  CheckCalendar(list, input);
  // What a start would do depends on what kind of day today is: by the calendar, where it reads.
  run::RunSettings with_calendar = input.settings;
  try {
    LoadCalendar(with_calendar, input.working_directory);
  } catch (const std::exception&) {
    // The calendar's item says what is wrong with it; the day's kind is then its week day's.
  }
  CheckDayRecord(list, {with_calendar, input.settings_location, input.working_directory, input.clock, input.verbose,
                        input.service});
  CheckHistory(list, input);
  CheckFolderLock(list, input);
  return list.failed() ? 1 : 0;
}

}  // namespace app
