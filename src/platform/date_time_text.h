#pragma once
// The date and time texts of the run log, the control mark and the run stamp.

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/time_settings.h"

namespace platform {

// "dd.mm.yyyy" of the moment's date, whatever the host's short date format.
std::string DateText(const LocalTime& moment);

// The date of a date text "dd.mm.yyyy", its week day set; nullopt for a text of another form or
// no such date.
std::optional<LocalTime> ParseDateText(std::string_view text);
// The same of an ISO date "yyyy-mm-dd".
std::optional<LocalTime> ParseIsoDate(std::string_view text);

// A run log line: the date text of `date`, a blank, then hour:minute:second:millisecond of `time`
// as decimal numbers without leading zeros ("01.03.2010 9:5:3:7").
std::string LogLine(const LocalTime& date, const LocalTime& time);

// The date text, then, unless hour, minute and second are all zero, a blank and the time in the
// host's format ("01.03.2010 09:05:03", "01.03.2010 9:05:03 AM", "01.03.2010 PM 3.05.03").
std::string DateTimeText(const LocalTime& moment, const TimeSettings& settings);

}  // namespace platform
