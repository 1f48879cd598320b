#pragma once
// What a run is given to work with: its settings, and the names of the files it keeps in its
// working folder.

#include "campaign_db/campaign_settings.h"
#include "dialer/station_settings.h"
#include "run/report_settings.h"

namespace run {

// The run log, the phase flag and the day record, in the working folder.
inline constexpr const char* kRunLogName = "When.txt";
inline constexpr const char* kFlagFileName = "Flag.txt";
inline constexpr const char* kDayRecordName = "dailyfill.day";

struct RunSettings {
  campaign_db::CampaignSettings campaign;
  dialer::StationSettings station;
  ReportSettings report;
};

}  // namespace run
