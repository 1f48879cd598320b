#include "campaign_db/campaign_connection.h"

#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "campaign_db/dialect.h"

namespace campaign_db {

db::Database MakeCampaignConnection(const CampaignSettings& settings,
                                    const std::filesystem::path& working_directory) {
  std::optional<Dialect> fixed;
  if (settings.dialect != "auto") {
    fixed = ParseDialect(settings.dialect);
    if (!fixed) throw std::invalid_argument(fmt::format("unknown dialect '{}'", settings.dialect));
  }
  // The dialect is settled once, at the first statement, and kept for the run.
  auto dialect = std::make_shared<std::optional<Dialect>>(fixed);
  db::Database::Rewriter rewriter = [dialect](const std::string& sql, db::Connection& connection) {
    if (!*dialect) *dialect = DialectOfDbms(connection.DbmsName());
    return RewriteForDialect(sql, **dialect);
  };
  return db::Database("campaign database", settings.connection, working_directory, settings.fetch_rows,
                      std::move(rewriter));
}

}  // namespace campaign_db
