#include "campaign_db/campaign_connection.h"

#include <optional>

#include <fmt/format.h>

#include "platform/failure.h"

namespace campaign_db {
namespace {

// The dialect `settings` fix, if any; "auto" fixes none.
std::optional<Dialect> FixedDialect(const CampaignSettings& settings) {
  if (settings.dialect == "auto") return std::nullopt;
  const std::optional<Dialect> fixed = ParseDialect(settings.dialect);
  if (!fixed) throw platform::Failure(fmt::format("unknown dialect '{}'", settings.dialect));
  return fixed;
}

}  // namespace

Dialect ChosenDialect(const CampaignSettings& settings, db::Connection& connection) {
  const std::optional<Dialect> fixed = FixedDialect(settings);
  return fixed ? *fixed : DialectOfDbms(connection.DbmsName());
}

db::Database MakeCampaignConnection(const CampaignSettings& settings,
                                    const std::filesystem::path& working_directory) {
  // The dialect is settled once, at the first statement, and kept for the run.
  auto dialect = std::make_shared<std::optional<Dialect>>(FixedDialect(settings));
  db::Database::Rewriter rewriter = [dialect, settings](const std::string& sql, db::Connection& connection) {
    if (!*dialect) *dialect = ChosenDialect(settings, connection);
    return RewriteForDialect(sql, **dialect);
  };
  // The call list is read whole every run: as it grows, memory stays the same.
  const db::ConnectOptions options{.fetch_rows = settings.fetch_rows,
                                   .reads_long_results = true,
                                   .login_timeout = settings.connect_timeout};
  return db::Database("campaign database", settings.connection, working_directory, options, std::move(rewriter));
}

}  // namespace campaign_db
