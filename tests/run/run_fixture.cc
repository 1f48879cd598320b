/*
 * Implements RunFixture: the constructor points the run settings at the two test databases and
 * seeds the folder, MakeForm builds a TForm1 from the fixture's fields as they stand at that
 * moment, and Run calls one of its actions and keeps its report. The other helpers fill campaign
 * tables with generated rows and read back what runs leave: When.txt lines, Inf phones, station
 * files and a sorted snapshot of folder and tables.
 */
#include "run/run_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "support/file_bytes.h"

namespace run {

// The campaign backend comes from CampaignBackendFor, so it may differ from the station's; both
// database files sit in the temporary folder.
RunFixture::RunFixture(test_support::Backend backend)
    : campaign_(test_support::CampaignBackendFor(backend), folder_.path(), "campaign"),
      station_(backend, folder_.path(), "station") {
  settings_.campaign.connection = campaign_.connection_string();
  settings_.station.connection = station_.connection_string();
  // The station folder is named relative to folder_ and created there; When.txt empty and Flag.txt
  // "0" are defaults that tests overwrite in SetUp.
  settings_.station.folder = "station";
  std::filesystem::create_directory(folder_ / "station");
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
}

// Reads settings_, again_ and between_steps_ at each call, so a test changes them before the run
// it means them for.
std::unique_ptr<TForm1> RunFixture::MakeForm() {
  RunEnvironment environment{clock_, time_settings_, folder_.path(), verbose_, &output_, status_};
  environment.again = again_;
  environment.between_steps = between_steps_;
  return std::make_unique<TForm1>(settings_, environment);
}

// Killed does not derive from std::exception and needs its own handler; the report is read after a
// failure too, so tests see how far the run got.
std::string RunFixture::Run(void (TForm1::*action)()) {
  const auto form = MakeForm();
  std::string failure;
  try {
    ((*form).*action)();
  } catch (const Killed&) {
    failure = "killed";
  } catch (const std::exception& error) {
    failure = error.what();
  }
  report_ = form->Report();
  return failure;
}

std::string RunFixture::RunKilledAt(const char* kill_at) {
  // A null kill_at never throws; between_steps_ is reset afterwards so later runs of the same test
  // go through.
  between_steps_ = [kill_at](std::string_view at) {
    if (kill_at != nullptr && at == kill_at) throw Killed{};
  };
  std::string outcome = Run();
  between_steps_ = nullptr;
  return outcome;
}

void RunFixture::ForgetDay() { std::filesystem::remove(folder_ / kDayRecordName); }

void RunFixture::AddUsers(const std::string& table, int first, int count) {
  // The recursive CTE yields i from 0 up to count minus one: first 5, count 3 gives user_ids 5, 6,
  // 7 with phones 79160000005 to 79160000007.
  campaign_.Execute(fmt::format(
      "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < {1}) "
      "insert into {0} (user_id, phone) select {2} + i, 79160000000 + {2} + i from n",
      table, count, first));
}

void RunFixture::Complete(int first, int count, const char* status) {
  campaign_.Execute(fmt::format(
      "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < {1}) "
      "insert into lst_obz_complete (user_id, deb_status) select {0} + i, '{2}' from n",
      first, count, status));
}

std::string RunFixture::Snapshot() {
  std::string snapshot;
  // Recursive, so the station folder and the database files are included, each path followed by
  // its bytes.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
    snapshot += entry.path().string() + "\n";
    if (entry.is_regular_file()) snapshot += test_support::FileBytes(entry.path()) + "\n";
  }
  // A table's rows in an order of their own: the order a server returns them in may change.
  const auto add_rows = [&](test_support::TestDatabase& database, const char* table) {
    std::vector<std::string> rows;
    for (const auto& row : database.Rows(fmt::format("select * from {}", table))) {
      rows.emplace_back(table);
      for (const auto& value : row) rows.back() += "|" + value;
    }
    // Each row is its table name plus "|"-joined values; sorting makes the snapshot independent of
    // the order the server returns rows in.
    std::sort(rows.begin(), rows.end());
    for (const auto& row : rows) snapshot += row + "\n";
  };
  for (const char* table :
       {"ctrl_lst_obz", "lst_obz_cur_mnt", "lst_obz_cur_mnt_prev", "lst_obz_cur_mnt_all", "lst_obz_complete"}) {
    add_rows(campaign_, table);
  }
  add_rows(station_, "Inf");
  return snapshot;
}

void RunFixture::MarkDay(const std::string& iso_date) {
  // The mark gets the time 05:00:00 on the given date.
  campaign_.Execute("insert into ctrl_lst_obz (date_update) values ('" + iso_date + " 05:00:00')");
}

void RunFixture::WriteFile(const std::string& name, const std::string& content) {
  // Binary mode keeps "\r\n" exactly as given.
  std::ofstream(folder_ / name, std::ios::binary) << content;
}

std::vector<std::string> RunFixture::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream in(test_support::FileBytes(folder_ / "When.txt"));
  // getline splits at '\n' only, so each line keeps its '\r'.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> RunFixture::InfPhones() {
  std::vector<std::string> phones;
  for (const auto& row : station_.Rows("select \"Телефон1 (#)\" from Inf")) phones.push_back(row.at(0));
  return phones;
}

std::vector<std::filesystem::path> RunFixture::StationFiles() const {
  std::vector<std::filesystem::path> files;
  // directory_iterator gives no fixed order; callers that look at one file check first that there
  // is exactly one.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "station")) files.push_back(entry.path());
  return files;
}

}  // namespace run
