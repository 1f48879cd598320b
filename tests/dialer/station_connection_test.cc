/*
 * Checks where StationFileNameFor puts a station file: the given stamp plus ".txt", under the
 * folder named in the settings or under a default folder.
 */
#include "dialer/station_connection.h"

#include <gtest/gtest.h>

namespace dialer {
namespace {

TEST(StationFileNameFor, DefaultFolderIsTheStationsOwnOnWindows) {
  const std::filesystem::path working_directory = std::filesystem::current_path();
#ifdef _WIN32
  // On drive m: whatever the working directory.
  const std::filesystem::path expected = L"m:\\Virura\\Station\\15122026083000.txt";
#else
  // Off Windows, the default folder is "station" under the working directory that is passed in.
  const std::filesystem::path expected = working_directory / "station" / "15122026083000.txt";
#endif
  EXPECT_EQ(StationFileNameFor(StationSettings{}, working_directory, "15122026083000"), expected);
}

TEST(StationFileNameFor, FolderOfTheSettingsIsUtf8) {
  StationSettings settings;
  // The folder is given as UTF-8 bytes. The expected path is built from the same characters as a
  // u8 literal, so the comparison works on both path encodings.
  settings.folder = "\xD0\xA1\xD1\x82\xD0\xB0\xD0\xBD\xD1\x86\xD0\xB8\xD1\x8F";  // "Станция"
  const std::filesystem::path working_directory = std::filesystem::current_path();
  EXPECT_EQ(StationFileNameFor(settings, working_directory, "15122026083000"),
            working_directory / std::filesystem::path(u8"\u0421\u0442\u0430\u043D\u0446\u0438\u044F") /
                "15122026083000.txt");
}

}  // namespace
}  // namespace dialer
