/*
 * Tests how the clock's look is read into TimeSettings: an hour separator, whether hours have a
 * leading zero, whether the clock is twelve-hour, and where the AM/PM designator goes.
 * TimeSettingsFromFormat parses strftime-style formats and TimeSettingsFromWindowsFormat parses
 * Windows time pictures; both fall back to a default TimeSettings when they find no hour followed
 * by a minute. HostTimeSettings is checked against the host. On POSIX this uses the C locales and
 * locales built with localedef into a temporary folder. On Windows it uses the user's locale
 * values and time formats set in the regional settings and then put back.
 */
#include "platform/time_settings.h"

#include <locale.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace platform {
namespace {

// Builds an expected value with "AM" and "PM", the same designators the tests pass to the parsers.
TimeSettings Settings(std::string separator, bool leading_zero, bool twelve_hour, bool designator_first = false) {
  TimeSettings settings;
  settings.separator = std::move(separator);
  settings.leading_zero_in_hours = leading_zero;
  settings.twelve_hour_clock = twelve_hour;
  settings.am_designator = "AM";
  settings.pm_designator = "PM";
  settings.designator_first = designator_first;
  return settings;
}

TEST(TimeSettingsFromFormat, ReadsTheHourFormSeparatorAndDesignatorPlace) {
  struct Case {
    const char* format;
    TimeSettings expected;
  };
  // The separator is the text between the hour and minute specifiers, so "%Hh%Mm%Ss" gives "h" and
  // "%%" gives a literal "%". %I, %l and %r mean a twelve-hour clock. %k, %l and the - and _ flags
  // drop the leading zero, while the 0 flag and the O modifier keep it. %p before the hour puts
  // the designator first, and a zone before the hour is skipped.
  const Case cases[] = {
      {"%H:%M:%S", Settings(":", true, false)},
      {"%T", Settings(":", true, false)},  // de_DE, ru_RU
      {"%X", Settings(":", true, false)},
      {"%R", Settings(":", true, false)},
      {"%r", Settings(":", true, true)},  // en_US
      {"%I:%M:%S %p", Settings(":", true, true)},
      {"%l:%M:%S %p", Settings(":", false, true)},
      {"%-I:%M:%S %P", Settings(":", false, true)},
      {"%p %I:%M:%S", Settings(":", true, true, true)},
      {"%p %I\xEC\x8B\x9C %M\xEB\xB6\x84 %S\xEC\xB4\x88", Settings("\xEC\x8B\x9C ", true, true, true)},  // ko_KR
      {"%H.%M.%S", Settings(".", true, false)},  // fi_FI
      {"%k:%M:%S", Settings(":", false, false)},
      {"%-H:%M:%S", Settings(":", false, false)},
      {"%_H:%M:%S", Settings(":", false, false)},
      {"%0k:%M:%S", Settings(":", true, false)},
      {"%OH:%OM:%OS", Settings(":", true, false)},
      {"%Hh%Mm%Ss", Settings("h", true, false)},
      {"%H%%%M", Settings("%", true, false)},
      {"%Z %H:%M:%S", Settings(":", true, false)},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeSettingsFromFormat(c.format, "AM", "PM"), c.expected) << c.format;
}

TEST(TimeSettingsFromFormat, FallsBackToTheDefaultsWhenItFindsNoHourAndMinute) {
  // No hour followed by a minute gives the defaults: an empty format, a date, an hour alone, a
  // minute alone, an hour with seconds, a zone between hour and minute, a trailing lone %, and
  // plain text.
  for (const char* format : {"", "%Y-%m-%d", "%H", "%M:%S", "%H:%S", "%H %Z %M", "%H:%", "time"}) {
    EXPECT_EQ(TimeSettingsFromFormat(format, "AM", "PM"), TimeSettings{}) << format;
  }
}

TEST(TimeSettingsFromWindowsFormat, ReadsTheHourFormSeparatorAndDesignatorPlace) {
  struct Case {
    const char* picture;
    TimeSettings expected;
  };
  // A single "t" gives one-letter designators, the first letters of "AM" and "PM".
  TimeSettings one_letter = Settings(":", false, true);
  one_letter.am_designator = std::string("A");  // assigning the literal, GCC 12 warns falsely (-Wrestrict)
  one_letter.pm_designator = std::string("P");
  // Text inside single quotes is literal, and a doubled quote is a literal quote, so "H'''h'''mm"
  // gives the separator "'h'". Quoted text before the hour is skipped.
  const Case cases[] = {
      {"HH:mm:ss", Settings(":", true, false)},
      {"H:mm:ss", Settings(":", false, false)},
      {"h:mm:ss tt", Settings(":", false, true)},  // en-US
      {"hh:mm:ss tt", Settings(":", true, true)},
      {"tt h:mm:ss", Settings(":", false, true, true)},  // ko-KR
      {"tt hh:mm:ss", Settings(":", true, true, true)},
      {"H.mm.ss", Settings(".", false, false)},  // fi-FI
      {"h:mm:ss t", one_letter},
      {"HH' h 'mm", Settings(" h ", true, false)},
      {"H'''h'''mm", Settings("'h'", false, false)},
      {"H''mm", Settings("'", false, false)},
      {"'Time' HH:mm:ss", Settings(":", true, false)},
      {"tt hh'\xE6\x99\x82'mm'\xE5\x88\x86'ss'\xE7\xA7\x92'", Settings("\xE6\x99\x82", true, true, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeSettingsFromWindowsFormat(c.picture, "AM", "PM"), c.expected) << c.picture;
}

TEST(TimeSettingsFromWindowsFormat, FallsBackToTheDefaultsWhenItFindsNoHourAndMinute) {
  // "'HH:mm'" is all quoted, so it holds no hour and gives the defaults.
  for (const char* picture : {"", "mm:ss", "HH", "HH:ss", "'HH:mm'", "time"}) {
    EXPECT_EQ(TimeSettingsFromWindowsFormat(picture, "AM", "PM"), TimeSettings{}) << picture;
  }
}

#ifndef _WIN32
// The host settings under the LC_TIME locale `name`, as the program reads them after setlocale.
std::optional<TimeSettings> HostTimeSettingsIn(const char* name) {
  // The current locale name is copied into a string because the next setlocale call may overwrite
  // the text it returned. A locale that is not available gives nullopt and leaves the current one
  // in place.
  const std::string previous = setlocale(LC_TIME, nullptr);
  if (setlocale(LC_TIME, name) == nullptr) return std::nullopt;
  const TimeSettings settings = HostTimeSettings();
  setlocale(LC_TIME, previous.c_str());
  return settings;
}

TEST(HostTimeSettings, CLocaleIsTwentyFourHourWithLeadingZero) {
  for (const char* name : {"C", "C.UTF-8"}) {
    const auto found = HostTimeSettingsIn(name);
    ASSERT_TRUE(found) << name;
    const TimeSettings& settings = *found;
    EXPECT_EQ(settings.separator, ":") << name;
    EXPECT_TRUE(settings.leading_zero_in_hours) << name;
    EXPECT_FALSE(settings.twelve_hour_clock) << name;
  }
}

// Builds locales from the system's locale sources into a temporary folder, so the host reading
// is checked against real locale data without installing anything.
TEST(HostTimeSettings, ReadsTheLocaleTimeFormat) {
  // Skips without localedef or without either locale source, so a bare host does not fail the
  // test.
  if (std::system("command -v localedef >/dev/null 2>&1") != 0) GTEST_SKIP() << "localedef is not available";
  for (const char* source : {"en_US", "fi_FI"}) {
    if (!std::filesystem::exists(std::filesystem::path("/usr/share/i18n/locales") / source)) {
      GTEST_SKIP() << "the " << source << " locale source is not installed";
    }
  }
  test_support::TempFolder folder;

  struct Case {
    const char* source;
    const char* name;
    TimeSettings expected;
  };
  TimeSettings finnish = Settings(".", true, false);
  // The Finnish locale is expected to have empty designators.
  finnish.am_designator = finnish.pm_designator = "";
  const Case cases[] = {
      {"en_US", "en_US.UTF-8", Settings(":", true, true)},  // T_FMT is "%r"
      {"fi_FI", "fi_FI.UTF-8", finnish},
  };

  std::optional<std::string> old_path;
  if (const char* path = getenv("LOCPATH")) old_path = path;
  // LOCPATH points setlocale at the locales built in the temporary folder; the old value is put
  // back after the loop.
  setenv("LOCPATH", folder.path().c_str(), 1);
  for (const auto& c : cases) {
    const std::string command = "localedef -i " + std::string(c.source) + " -f UTF-8 '" +
                                (folder / c.name).string() + "' >/dev/null 2>&1";
    // Warnings give a non-zero status though the locale is built: the reading below tells.
    [[maybe_unused]] const int status = std::system(command.c_str());
    // Whether the locale can be selected decides success, not localedef's status.
    const auto settings = HostTimeSettingsIn(c.name);
    if (!settings) {
      ADD_FAILURE() << "cannot build the " << c.source << " locale";
      continue;
    }
    EXPECT_EQ(*settings, c.expected) << c.name;
  }
  if (old_path) {
    setenv("LOCPATH", old_path->c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
}

#else
// A value of the user's locale, read here on its own.
std::wstring UserLocaleValue(LCTYPE item) {
  // The buffer starts zeroed, so the string is empty if nothing is written into it; 128 wide
  // characters at most.
  wchar_t value[128] = {};
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, value, 128);
  return value;
}

std::string Utf8(const std::wstring& wide) {
  // Three bytes for each UTF-16 unit are enough for the UTF-8 result; the string is then cut to
  // the count actually written.
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                           utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                                           nullptr)));
  return utf8;
}

// What the user's time format says, found by plain searches in it: the hour letters, and whether
// a designator comes before the hour.
void ExpectMatchesTheUserFormat(const TimeSettings& settings) {
  // Derives the expected settings on its own from the user's picture, with plain searches rather
  // than the parser under test.
  const std::wstring picture = UserLocaleValue(LOCALE_STIMEFORMAT);
  const std::size_t hour = picture.find_first_of(L"hH");
  ASSERT_NE(hour, std::wstring::npos) << Utf8(picture);
  const std::size_t designator = picture.find(L't');
  EXPECT_EQ(settings.twelve_hour_clock, picture[hour] == L'h') << Utf8(picture);
  // A leading zero means the hour letter is doubled, as "hh" or "HH".
  EXPECT_EQ(settings.leading_zero_in_hours, picture.compare(hour, 2, picture[hour] == L'h' ? L"hh" : L"HH") == 0)
      << Utf8(picture);
  EXPECT_EQ(settings.designator_first, designator != std::wstring::npos && designator < hour) << Utf8(picture);
  EXPECT_EQ(settings.am_designator, Utf8(UserLocaleValue(LOCALE_S1159))) << Utf8(picture);
  EXPECT_EQ(settings.pm_designator, Utf8(UserLocaleValue(LOCALE_S2359))) << Utf8(picture);
}

TEST(HostTimeSettings, ReadsTheUserLocale) { ExpectMatchesTheUserFormat(HostTimeSettings()); }

// The user's own time formats, as the regional settings set them (the old one is put back).
TEST(HostTimeSettings, FollowsTheUsersOwnTimeFormat) {
  // The destructor puts the original format back even when an ASSERT leaves the test early.
  struct Restore {
    std::wstring format;
    ~Restore() { SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, format.c_str()); }
  } restore{UserLocaleValue(LOCALE_STIMEFORMAT)};
  struct Case {
    const wchar_t* picture;
    const char* separator;
  };
  for (const Case& c : {Case{L"HH:mm:ss", ":"}, Case{L"H.mm.ss", "."}, Case{L"tt hh:mm:ss", ":"},
                        Case{L"h:mm:ss tt", ":"}}) {
    ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, c.picture)) << Utf8(c.picture);
    // Reading the format back confirms that the setting took effect before HostTimeSettings is
    // checked against it.
    ASSERT_EQ(UserLocaleValue(LOCALE_STIMEFORMAT), c.picture);
    const TimeSettings settings = HostTimeSettings();
    ExpectMatchesTheUserFormat(settings);
    EXPECT_EQ(settings.separator, c.separator) << Utf8(c.picture);
  }
}
#endif

}  // namespace
}  // namespace platform
