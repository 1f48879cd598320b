// Times the export of the call list to the dialer station (ExportCallList) on a SQLite, a
// PostgreSQL and a MariaDB (InnoDB) station, against two references measured in the same run on
// the same rows:
//   - the engine's own bulk load of those rows into an empty Inf (the sqlite3 shell's .import in
//     one transaction; psql's \copy; LOAD DATA LOCAL INFILE in one transaction), the limit the
//     export is held to;
//   - one autocommitted insert per row through the same driver, the legacy way.
// Then measures the export's peak memory (VmHWM of a fresh process) for a list ten times longer,
// on each station with a SQLite campaign database and with a PostgreSQL one.
//
//   export_bench [ROWS [RUNS]]               the whole comparison; needs DAILYFILL_TEST_PG and
//                                            DAILYFILL_TEST_MARIADB
//   export_bench --peak-rss CAMPAIGN STATION FOLDER
//                                            one export in this process; prints its VmHWM in kB

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "campaign_db/campaign_connection.h"
#include "db/connection.h"
#include "dialer/call_list_export.h"
#include "dialer/station_connection.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_support::Backend;
using test_support::TestDatabase;

// Friday's rule: a list of 18000 wants a file of 144000 bytes, which 11-digit numbers give in one pass.
const dialer::RepeatRule kFridayRepeat{144000, 17999};
constexpr double kLegacyBudgetSeconds = 4;  // past this, one-insert-per-row runs stop and are scaled
const std::vector<std::string> kInfColumns{"Набор(Да/Нет)", "Телефон1 (#)", "Резерв", "Результат"};

// Inf's columns as `connection`'s store quotes them, separated by commas.
std::string InfColumnList(db::Connection& connection) {
  std::string list;
  for (const std::string& column : kInfColumns) list += (list.empty() ? "" : ", ") + connection.QuotedName(column);
  return list;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Action>
double Seconds(Action&& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `argv` with stdin and stdout from and to the named files; fails unless it exits with 0.
void RunProcess(const std::vector<std::string>& argv, const fs::path& in, const fs::path& out) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

// The value of `key` (case-insensitive) in an ODBC connection string.
std::string OdbcValue(const std::string& connection, std::string_view key) {
  std::istringstream pairs(connection);
  for (std::string pair; std::getline(pairs, pair, ';');) {
    const auto equals = pair.find('=');
    if (equals == key.size() && std::equal(key.begin(), key.end(), pair.begin(),
                                           [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return pair.substr(equals + 1);
    }
  }
  throw std::runtime_error(fmt::format("no {} in the connection string", key));
}

// One run of the export as the daily job does it: both connections opened, the list exported,
// the connections closed.
dialer::ExportResult ExportOnce(const std::string& campaign, const std::string& station, const fs::path& folder) {
  db::Database campaign_database = campaign_db::MakeCampaignConnection({campaign, "auto", 20, 1}, folder);
  db::Database station_database = dialer::MakeStationConnection({station, "station"}, folder);
  db::Statement SQLQuery1("SQLQuery1", campaign_database);
  db::Statement Query1("Query1", station_database, nullptr, {dialer::kEmptyInfText});
  dialer::InfTable Inf(station_database);
  fs::create_directories(folder / "station");
  return dialer::ExportCallList({SQLQuery1, station_database, Query1, Inf}, kFridayRepeat, folder / "station" / "bench.txt");
}

long PeakRssKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  throw std::runtime_error("no VmHWM in /proc/self/status");
}

// The 11-digit number of row `i`, distinct for every row.
long long Phone(std::size_t i) { return 79000000000LL + static_cast<long long>(i * 7919 % 1000000000); }

// A campaign database in `folder` whose call list holds `rows` numbers.
std::unique_ptr<TestDatabase> MakeCampaign(Backend backend, const fs::path& folder, std::size_t rows) {
  fs::create_directories(folder);
  auto campaign = std::make_unique<TestDatabase>(backend, folder, "campaign");
  campaign->connection().Begin();
  for (std::size_t first = 0; first < rows; first += 500) {
    std::string sql = "insert into lst_obz_cur_mnt (user_id, phone) values ";
    for (std::size_t i = first; i < std::min(rows, first + 500); ++i) {
      sql += fmt::format("{}({},{})", i == first ? "" : ",", i + 1, Phone(i));
    }
    campaign->Execute(sql);
  }
  campaign->connection().Commit();
  return campaign;
}

// One station engine: its database, how to empty Inf, its bulk load and its row count.
struct Station {
  std::string name;
  std::unique_ptr<TestDatabase> database;
  std::string bulk_name;
  std::function<void()> bulk_load;
  std::size_t Count() { return std::stoul(database->Rows("select count(*) from Inf").at(0).at(0)); }
  void Empty() {
    if (database->backend() == Backend::kSqlite) {
      database->Execute("delete from Inf");
      database->Execute("vacuum");
    } else {
      database->Execute("truncate table Inf");
    }
  }
};

struct Timings {
  std::vector<double> bulk, export_, legacy;
  std::size_t legacy_rows = 0;  // rows the legacy runs actually inserted (fewest of the runs)
};

void Check(Station& station, std::size_t expected, const std::string& what) {
  const std::size_t count = station.Count();
  if (count != expected) {
    throw std::runtime_error(fmt::format("{} {}: Inf holds {} rows, not {}", station.name, what, count, expected));
  }
}

// One autocommitted insert per row through the export's own driver, until the rows or the time
// budget run out; the time is scaled to the whole list.
double LegacyRun(Station& station, const fs::path& folder, std::size_t rows, std::size_t& done) {
  auto connection = db::Connect(station.database->connection_string(), folder);
  const std::string columns = InfColumnList(*connection);
  std::size_t i = 0;
  const double seconds = Seconds([&] {
    const auto start = std::chrono::steady_clock::now();
    for (; i < rows; ++i) {
      connection->Execute(fmt::format("insert into Inf ({}) values ('0', '{}', '', '')", columns, Phone(i)));
      if (i % 100 == 99 &&
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > kLegacyBudgetSeconds) {
        ++i;
        break;
      }
    }
  });
  done = i;
  return seconds * static_cast<double>(rows) / static_cast<double>(i);
}

Timings Measure(Station& station, const std::string& campaign, const fs::path& folder, std::size_t rows, int runs) {
  Timings t;
  t.legacy_rows = rows;
  for (int run = 0; run < runs; ++run) {
    station.Empty();
    t.bulk.push_back(Seconds(station.bulk_load));
    Check(station, rows, station.bulk_name);

    station.Empty();
    t.export_.push_back(Seconds([&] { ExportOnce(campaign, station.database->connection_string(), folder); }));
    Check(station, rows, "export");

    station.Empty();
    std::size_t done = 0;
    t.legacy.push_back(LegacyRun(station, folder, rows, done));
    Check(station, done, "one insert per row");
    t.legacy_rows = std::min(t.legacy_rows, done);
    std::cerr << fmt::format("  {} run {}: {} {:.3f} s, export {:.3f} s, one insert per row {:.3f} s\n", station.name,
                             run + 1, station.bulk_name, t.bulk.back(), t.export_.back(), t.legacy.back());
  }
  return t;
}

// Peak memory of a fresh process exporting `campaign`'s list into `station` (median of three).
long ExportPeakRss(Station& station, const std::string& campaign, const fs::path& folder) {
  std::vector<double> peaks;
  for (int run = 0; run < 3; ++run) {
    station.Empty();
    RunProcess({"/proc/self/exe", "--peak-rss", campaign, station.database->connection_string(), folder.string()},
               "/dev/null", folder / "peak.txt");
    std::ifstream in(folder / "peak.txt");
    long kilobytes = 0;
    in >> kilobytes;
    peaks.push_back(static_cast<double>(kilobytes));
  }
  return static_cast<long>(Median(peaks));
}

void WriteCsv(const fs::path& file, std::size_t rows, const std::string& tail) {
  std::ofstream out(file, std::ios::binary);
  for (std::size_t i = 0; i < rows; ++i) out << "0," << Phone(i) << R"(,"","")" << tail << '\n';
}

// A server's connection string from the environment bench/run sets.
std::string ServerOf(const char* variable) {
  const char* server = std::getenv(variable);
  if (server == nullptr || *server == '\0') throw std::runtime_error(fmt::format("{} is not set: use bench/run", variable));
  return server;
}

int RunAll(std::size_t rows, int runs) {
  const std::string pg_server = ServerOf("DAILYFILL_TEST_PG");
  const std::string mariadb_server = ServerOf("DAILYFILL_TEST_MARIADB");
  setenv("PGPASSWORD", OdbcValue(pg_server, "Pwd").c_str(), 1);
  setenv("PGCLIENTENCODING", "UTF8", 1);
  setenv("MYSQL_PWD", OdbcValue(mariadb_server, "Pwd").c_str(), 1);

  test_support::TempFolder temp;
  const fs::path small = temp / "small";
  const fs::path big = temp / "big";
  const std::size_t big_rows = rows * 10;
  std::cerr << fmt::format("seeding call lists of {} and {} rows\n", rows, big_rows);
  const auto campaign = MakeCampaign(Backend::kSqlite, small, rows);
  const auto big_campaign = MakeCampaign(Backend::kSqlite, big, big_rows);
  const auto pg_campaign = MakeCampaign(Backend::kPostgresOdbc, small, rows);
  const auto big_pg_campaign = MakeCampaign(Backend::kPostgresOdbc, big, big_rows);

  // The shell's .import cannot leave the station's own field to its default: the CSV gives it
  // the default's value, so the stored rows are those the export stores.
  const fs::path sqlite_csv = temp / "rows5.csv";
  WriteCsv(sqlite_csv, rows, ",0");
  const fs::path import_script = temp / "import.sql";
  std::ofstream(import_script) << ".bail on\n.mode csv\nBEGIN;\n.import " << sqlite_csv.string() << " Inf\nCOMMIT;\n";
  Station sqlite{"SQLite", std::make_unique<TestDatabase>(Backend::kSqlite, small, "station"), ".import", {}};
  const std::string sqlite_file = sqlite.database->connection_string().substr(std::string("sqlite:").size());
  sqlite.bulk_load = [&] { RunProcess({"sqlite3", sqlite_file}, import_script, "/dev/null"); };

  const fs::path csv = temp / "rows4.csv";
  WriteCsv(csv, rows, "");
  Station postgres{"PostgreSQL", std::make_unique<TestDatabase>(Backend::kPostgresOdbc, small, "station"), "COPY", {}};
  const std::string pg_station = postgres.database->connection_string();
  const std::string pg_columns = InfColumnList(postgres.database->connection());
  postgres.bulk_load = [&] {
    RunProcess({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", OdbcValue(pg_server, "Server"), "-p",
                OdbcValue(pg_server, "Port"), "-U", OdbcValue(pg_server, "Uid"), "-d", OdbcValue(pg_station, "Database"),
                "-c", fmt::format("\\copy inf ({}) from '{}' with (format csv)", pg_columns, csv.string())},
               "/dev/null", "/dev/null");
  };

  Station mariadb{"MariaDB", std::make_unique<TestDatabase>(Backend::kMariadbInnodb, small, "station"), "LOAD DATA",
                  {}};
  const std::string mariadb_station = mariadb.database->connection_string();
  const fs::path load_script = temp / "load.sql";
  std::ofstream(load_script) << fmt::format(
      "start transaction;\nload data local infile '{}' into table `Inf` character set utf8mb4 fields terminated by "
      "',' optionally enclosed by '\"' ({});\ncommit;\n",
      csv.string(), fmt::format("`{}`", fmt::join(kInfColumns, "`, `")));
  mariadb.bulk_load = [&] {
    RunProcess({"mariadb", "--no-defaults", "--local-infile=1", "--default-character-set=utf8mb4", "--protocol=tcp",
                "-h", OdbcValue(mariadb_server, "Server"), "-P", OdbcValue(mariadb_server, "Port"), "-u",
                OdbcValue(mariadb_server, "Uid"), "-D", OdbcValue(mariadb_station, "Database")},
               load_script, "/dev/null");
  };

  const std::string campaign_string = campaign->connection_string();
  const std::vector<Station*> stations{&sqlite, &postgres, &mariadb};
  std::vector<std::pair<Station*, Timings>> results;
  for (Station* station : stations) results.emplace_back(station, Measure(*station, campaign_string, small, rows, runs));

  const auto setting = [&](const char* name) { return postgres.database->Rows(fmt::format("show {}", name))[0][0]; };
  const auto variable = [&](const char* name) {
    return mariadb.database->Rows(fmt::format("select @@{}", name))[0][0];
  };
  fmt::print("\nExport of {} rows of 11-digit numbers, median of {} runs; campaign database: SQLite;\n", rows, runs);
  fmt::print("PostgreSQL server: fsync {}, synchronous_commit {}; MariaDB server: innodb_flush_log_at_trx_commit {}\n\n",
             setting("fsync"), setting("synchronous_commit"), variable("innodb_flush_log_at_trx_commit"));
  fmt::print("{:<11} {:>9} {:>18} {:>8} {:>7}   {:>14} {:>9} {:>7}\n", "station", "export s", "bulk load s",
             "ratio", "target", "1 insert/row s", "speed-up", "target");
  for (auto& [station, t] : results) {
    const double exported = Median(t.export_);
    const double bulk = Median(t.bulk);
    const double legacy = Median(t.legacy);
    const double ratio_target = station->database->backend() == Backend::kSqlite ? 1.5 : 3.0;
    fmt::print("{:<11} {:>9.3f} {:>9} {:>8.3f} {:>7.2f}x {:>6}   {:>14.2f} {:>8.1f}x {:>7}\n", station->name, exported,
               station->bulk_name, bulk, exported / bulk, fmt::format("<={}x", ratio_target), legacy,
               legacy / exported, ">=20x");
    if (t.legacy_rows < rows) {
      fmt::print("{:<11} (1 insert/row: {} of {} rows measured, scaled linearly)\n", "", t.legacy_rows, rows);
    }
  }

  fmt::print("\nPeak memory of the export (VmHWM of a fresh process, median of 3), {} vs {} rows\n\n", rows,
             big_rows);
  fmt::print("{:<11} {:<30} {:>10} {:>10} {:>12} {:>8}\n", "station", "campaign database", fmt::format("{} kB", rows),
             fmt::format("{} kB", big_rows), "difference", "limit");
  const std::string pg_string = pg_campaign->connection_string();
  const std::string big_pg_string = big_pg_campaign->connection_string();
  const struct {
    const char* name;
    std::string small, big;
  } campaigns[] = {
      {"SQLite", campaign_string, big_campaign->connection_string()},
      {"PostgreSQL", pg_string, big_pg_string},
      // psqlODBC's own way, for comparison: the whole result in memory.
      {"PostgreSQL, UseDeclareFetch=0", pg_string + ";UseDeclareFetch=0", big_pg_string + ";UseDeclareFetch=0"},
  };
  for (Station* station : stations) {
    for (const auto& c : campaigns) {
      const long small_peak = ExportPeakRss(*station, c.small, small);
      const long big_peak = ExportPeakRss(*station, c.big, big);
      fmt::print("{:<11} {:<30} {:>10} {:>10} {:>9} kB {:>8}\n", station->name, c.name, small_peak, big_peak,
                 big_peak - small_peak, "2048 kB");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string_view(argv[1]) == "--peak-rss") {
      ExportOnce(argv[2], argv[3], argv[4]);
      std::cout << PeakRssKilobytes() << '\n';
      return 0;
    }
    const std::size_t rows = argc > 1 ? std::stoul(argv[1]) : 18000;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
    return RunAll(rows, runs);
  } catch (const std::exception& error) {
    std::cerr << "export_bench: " << error.what() << '\n';
    return 1;
  }
}
