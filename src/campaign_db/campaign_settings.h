#pragma once
// How the run reaches the campaign database: the [campaign] section of the settings file.

#include <chrono>
#include <string>

namespace campaign_db {

struct CampaignSettings {
  std::string connection = "sqlite:campaign.db";
  std::string dialect = "auto";  // auto | oracle | postgresql | sqlite
  int fetch_rows = 20;           // rows fetched per round trip when reading the call list (1 to 10000)
  int poll_seconds = 1;          // pause between two tries of the control wait; 0 = back to back (up to 3600)
  // The control wait gives up after this, so that a missed control mark never blocks the next
  // day's run; 0 = no limit.
  std::chrono::seconds wait_limit = std::chrono::hours(23);
  std::chrono::seconds connect_timeout = std::chrono::seconds(30);  // a login; at least 1s
  // One statement after the wait, where the driver supports it; 0 = none.
  std::chrono::seconds statement_timeout = std::chrono::minutes(30);
};

}  // namespace campaign_db
