#pragma once
// Taking another account's identity: a command started as root in a working folder of the job's
// account reads the job's files as that account, never as root through paths the account
// controls (a link in its folder, a file its settings name).

#include <string>

namespace platform {

// Makes this process `account`'s for good: its groups, group and user, and the HOME, USER and
// LOGNAME of its environment (ODBC reads a user's data sources from HOME). "" when done, else why
// not (no such account, the system refused; always on Windows, where the job runs as the task's
// account and nothing here needs another).
std::string TakeIdentityOf(const std::string& account);

}  // namespace platform
