#pragma once
// How a failed run is reported: the application title, ": ", and the failure's message.

#include <string>
#include <string_view>

namespace app {

// The program file's name up to its first ".", every character after the first in lower case
// ("/opt/DailyFill.exe" gives "Dailyfill").
std::string ApplicationTitle(std::string_view program_path);

// A line as the program shows it on stderr, in the log or in check: trailing line breaks and
// blanks trimmed (a driver's message may end in one) and the text from outside in it escaped
// (platform::EscapedText), so that no line break or terminal control gets through.
std::string ShownLine(std::string_view line);

// The message with a "." added when its last character has a higher code than ".".
std::string WithFinalPoint(std::string message);

// "<title>: <message with its final point>".
std::string FailureReport(std::string_view program_path, std::string_view message);

}  // namespace app
