#include "run/run_fixture.h"

#include <fstream>
#include <sstream>

#include "support/file_bytes.h"

namespace run {

RunFixture::RunFixture(test_support::Backend backend)
    : campaign_(test_support::CampaignBackendFor(backend), folder_.path(), "campaign"),
      station_(backend, folder_.path(), "station") {
  settings_.campaign.connection = campaign_.connection_string();
  settings_.station.connection = station_.connection_string();
  settings_.station.folder = "station";
  std::filesystem::create_directory(folder_ / "station");
  WriteFile("When.txt", "");
  WriteFile("Flag.txt", "0\r\n");
}

std::unique_ptr<TForm1> RunFixture::MakeForm() {
  return std::make_unique<TForm1>(
      settings_, RunEnvironment{clock_, time_settings_, folder_.path(), verbose_, &output_, status_});
}

std::string RunFixture::Run(void (TForm1::*action)()) {
  const auto form = MakeForm();
  std::string failure;
  try {
    ((*form).*action)();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  report_ = form->Report();
  return failure;
}

void RunFixture::MarkDay(const std::string& iso_date) {
  campaign_.Execute("insert into ctrl_lst_obz (date_update) values ('" + iso_date + " 05:00:00')");
}

void RunFixture::WriteFile(const std::string& name, const std::string& content) {
  std::ofstream(folder_ / name, std::ios::binary) << content;
}

std::vector<std::string> RunFixture::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream in(test_support::FileBytes(folder_ / "When.txt"));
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
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "station")) files.push_back(entry.path());
  return files;
}

}  // namespace run
