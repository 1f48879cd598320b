/*
 * Builds the station's database handle from the settings. It maps the insert mode onto the ODBC
 * driver's modes and rewrites the stored empty-Inf statement to name Inf as the store keeps it. It
 * also derives the station folder and this run's file path from the working directory.
 */
#include "dialer/station_connection.h"

#include "dialer/inf_name.h"
#include "dialer/inf_table.h"
#include "platform/path_text.h"

namespace dialer {

namespace {

db::OdbcInsertMode OdbcInsertModeFor(InsertMode mode) {
  switch (mode) {
    case InsertMode::kMultiRow: return db::OdbcInsertMode::kMultiRowValues;
    case InsertMode::kArray: return db::OdbcInsertMode::kParameterArray;
    case InsertMode::kSingle: return db::OdbcInsertMode::kSingleRow;
    // kAuto leaves the switch, so the driver chooses; a value outside the enum ends the same way.
    case InsertMode::kAuto: break;
  }
  return db::OdbcInsertMode::kAuto;
}

}  // namespace

db::Database MakeStationConnection(const StationSettings& settings, const std::filesystem::path& working_directory) {
  // The hand-off reads Inf back whole: through a cursor on psqlODBC, which would otherwise hold
  // the whole result in memory.
  const db::ConnectOptions options{.fetch_rows = kReadBackRows,
                                   .reads_long_results = true,
                                   .insert_mode = OdbcInsertModeFor(settings.insert_mode),
                                   .login_timeout = settings.connect_timeout};
  const auto name_inf_as_stored = [](const std::string& stored_sql, db::Connection& connection) {
    // Only text equal to kEmptyInfText is rewritten; every other stored statement passes
    // unchanged.
    if (stored_sql != kEmptyInfText) return stored_sql;
    return "delete from " + InfNameAsSent(connection);
  };
  db::Database database("station database", settings.connection, working_directory, options, name_inf_as_stored);
  database.SetStatementTimeout(settings.statement_timeout);
  return database;
}

std::filesystem::path StationFolderFor(const StationSettings& settings, const std::filesystem::path& working_directory) {
  // Under std::filesystem's operator/, an absolute folder setting replaces the working directory
  // rather than joining it.
  return working_directory / platform::PathFromUtf8(settings.folder);
}

std::filesystem::path StationFileNameFor(const StationSettings& settings,
                                         const std::filesystem::path& working_directory,
                                         const std::string& run_stamp) {
  // A run stamp S gives the path folder/S.txt.
  return StationFolderFor(settings, working_directory) / (run_stamp + ".txt");
}

}  // namespace dialer
