#pragma once
// SQLConnection1: the campaign database, whose statements are stored in Oracle's dialect and
// rewritten for the engine behind the connection.

#include <filesystem>

#include "campaign_db/campaign_settings.h"
#include "campaign_db/dialect.h"
#include "db/database.h"

namespace campaign_db {

// The dialect the statements are rewritten for on `connection`: the one `settings` name, or with
// "auto" the one of the driver's product name.
Dialect ChosenDialect(const CampaignSettings& settings, db::Connection& connection);

// The campaign database of `settings`, not yet open. With dialect "auto" the engine is taken
// from the connection: sqlite for "sqlite:", the driver's product name for ODBC.
db::Database MakeCampaignConnection(const CampaignSettings& settings,
                                    const std::filesystem::path& working_directory);

}  // namespace campaign_db
