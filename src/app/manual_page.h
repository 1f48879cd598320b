#pragma once
// The manual pages dailyfill(1) and dailyfill.ini(5), written in roff. The settings and the exit
// statuses come from the tables --help is built from (settings_keys.h, run/exit_status.h), so the
// pages cannot drift from the program; the build writes them with dailyfill_manual_pages.

#include <string>
#include <string_view>

namespace app {

// `text` as roff prints it: backslashes and minus signs kept, a leading dot or quote not taken
// for a request, characters beyond ASCII as \[uXXXX] (a page's encoding is then beside the point).
std::string RoffText(std::string_view text);

// dailyfill(1): commands, options, exit statuses, files, environment, examples.
std::string CommandManualPage(std::string_view version);

// dailyfill.ini(5): the settings file's format and every key with its values and default.
std::string SettingsManualPage(std::string_view version);

}  // namespace app
