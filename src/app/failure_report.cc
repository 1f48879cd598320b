/*
 * Builds the one-line report of a failure: the program's title from its path, then the message
 * with trailing line ends and spaces cut, escaped, and ended with a point.
 */
#include "app/failure_report.h"

#include <cctype>

#include "platform/visible_text.h"

namespace app {

std::string ApplicationTitle(std::string_view program_path) {
  // The program may be named by a Windows path on any host.
  const std::size_t folder_end = program_path.find_last_of("/\\");
  // Keeps what follows the last '/' or '\', then drops everything from the first dot;
  // "C:\bin\DailyFill.exe" gives "Dailyfill", since only the first character keeps its case.
  std::string name(folder_end == std::string_view::npos ? program_path : program_path.substr(folder_end + 1));
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  return name;
}

std::string ShownLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return platform::EscapedText(line);
}

std::string WithFinalPoint(std::string message) {
  // Only a last byte above '.' in value gets a point: "done" and "7" do, "done." and "(x)" do not.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
    message += '.';
  }
  return message;
}

std::string FailureReport(std::string_view program_path, std::string_view message) {
  return ApplicationTitle(program_path) + ": " + WithFinalPoint(ShownLine(message));
}

}  // namespace app
