#pragma once
// How the run reaches the campaign database: the [campaign] section of the settings file.

#include <string>

namespace campaign_db {

struct CampaignSettings {
  std::string connection = "sqlite:campaign.db";
  std::string dialect = "auto";  // auto | oracle | postgresql | sqlite
  int fetch_rows = 20;           // rows fetched per round trip when reading the call list
  int poll_seconds = 1;          // pause between two tries of the control wait; 0 = back to back
};

}  // namespace campaign_db
