#pragma once
// What a run is given to work with: its settings, and the names of the files it keeps in its
// working folder.

#include <chrono>
#include <string>

#include "campaign_db/campaign_settings.h"
#include "dialer/station_settings.h"
#include "run/calendar.h"
#include "run/report_settings.h"

namespace run {

// The run log, the phase flag and the day record, in the working folder.
inline constexpr const char* kRunLogName = "When.txt";
inline constexpr const char* kFlagFileName = "Flag.txt";
inline constexpr const char* kDayRecordName = "dailyfill.day";

// The [calendar] section: the operation's production calendar and when the scheduler starts the
// day's run.
struct CalendarSettings {
  std::string file;  // the calendar's file, relative to the working folder; empty = none
  std::chrono::minutes run_time{7 * 60 + 30};  // the time of day the day's run is started, as the timer has it
  Calendar listed;  // the file's days, read after the settings
};

struct RunSettings {
  // The campaign these settings are of: their file's name without its extension ("north" for
  // north.ini, "dailyfill" for the default). Its day record and history name it, and a working
  // folder of another campaign's is refused.
  std::string campaign_name = "dailyfill";
  campaign_db::CampaignSettings campaign;
  dialer::StationSettings station;
  ReportSettings report;
  CalendarSettings calendar;
};

}  // namespace run
