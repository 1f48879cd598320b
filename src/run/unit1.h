#pragma once
// TForm1: the daily run. FormShow writes the run log, waits on working days for today's control
// mark in the campaign database, prepares the run, performs the daily fill with its hand-off to
// the dialer station, and writes the end of the run log.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "campaign_db/campaign_settings.h"
#include "db/database.h"
#include "db/statement.h"
#include "dialer/call_list_export.h"
#include "dialer/inf_table.h"
#include "dialer/station_settings.h"
#include "platform/clock.h"
#include "platform/time_settings.h"
#include "run/report_settings.h"

namespace run {

struct RunSettings {
  campaign_db::CampaignSettings campaign;
  dialer::StationSettings station;
  ReportSettings report;
};

// What the host and the caller give the run: tests give a clock of their own and a folder.
struct RunEnvironment {
  platform::Clock& clock;
  platform::TimeSettings time_settings;    // how the host writes a time of day
  std::filesystem::path working_directory;  // where When.txt and Flag.txt are
  std::ostream* verbose = nullptr;          // receives each statement before it is sent
};

class TForm1 {
 public:
  TForm1(const RunSettings& settings, const RunEnvironment& environment);

  // Performs the day's run. The first failure abandons it and is thrown; nothing is undone.
  void FormShow();

  // The run context, for the caller's report.
  int WeekDay = 0;
  std::string RunStamp;
  std::filesystem::path StationFileName;

 private:
  void WaitForControlMark(const std::string& date_text);
  void DailyFill(const std::string& flag_value, const std::filesystem::path& flag_file);
  void RunTopUpInserts();
  void ExportCallList();
  std::string TotalLimit() const;
  int DayOfMonth();

  RunSettings settings_;
  RunEnvironment environment_;

  db::Database SQLConnection1;
  db::Statement SQLQuery1;
  db::Statement SQLQuery2;
  db::Statement SQLQuery3;
  db::Statement SQLQuery4;
  db::Statement SQLQuery5;

  db::Database Database1;
  dialer::InfTable Inf;
  db::Statement Query1;
};

}  // namespace run
