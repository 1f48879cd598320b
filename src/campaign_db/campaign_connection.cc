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
  // The call list is read whole every run: as it grows, memory stays the same.
  const db::ConnectOptions options{.fetch_rows = settings.fetch_rows,
                                   .reads_long_results = true,
                                   .login_timeout = settings.connect_timeout};
  return db::Database("campaign database", settings.connection, working_directory, options, std::move(rewriter));
}

}  // namespace campaign_db
