// The sample settings file shipped with the program (deploy/dailyfill.ini): the program accepts it,
// and it shows every key the program knows with the program's default.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "app/settings_file.h"
#include "app/settings_keys.h"
#include "support/file_bytes.h"

namespace app {
namespace {

const std::filesystem::path kSample = std::filesystem::path(DAILYFILL_SOURCE_DIR) / "deploy" / "dailyfill.ini";

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "section.key" -> value of every `key = value ; comment` line under a [section] line.
std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  std::string section;
  while (std::getline(lines, line)) {
    line = Trimmed(line.substr(0, line.find(" ;")));
    if (line.starts_with('[') && line.ends_with(']')) {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const auto equals = line.find('=');
    if (section.empty() || line.starts_with(';') || equals == std::string::npos) continue;
    const std::string key = Trimmed(line.substr(0, equals));
    if (key.find_first_of(" \t") != std::string::npos) continue;  // prose, not a key
    values[section + "." + key] = Trimmed(line.substr(equals + 1));
  }
  return values;
}

TEST(SampleSettingsTest, TheProgramAcceptsIt) {
  EXPECT_NO_THROW(LoadSettings(kSample, true));
}

TEST(SampleSettingsTest, ShowsEveryKeyWithTheProgramsDefault) {
  const auto sample = KeyValues(test_support::FileBytes(kSample));
  std::map<std::string, std::string> reference;
  for (const SettingsKey& key : SettingsKeys()) {
    reference[std::string(key.section) + "." + std::string(key.name)] = key.default_value;
  }
#ifdef _WIN32
  // The sample carries the Linux station folder and names the Windows default in its comment.
  ASSERT_EQ(reference.count("station.folder"), 1u);
  reference["station.folder"] = "station";
#endif
  EXPECT_EQ(sample, reference) << "the sample and the program's settings disagree";
}

}  // namespace
}  // namespace app
