#pragma once
// Where the program's standard error goes: a terminal a person watches, or the journal.

namespace platform {

// On Windows a console (GetConsoleMode answers for it): _isatty also says yes for NUL.
bool StandardErrorIsTerminal();

// Whether standard error is systemd's journal: JOURNAL_STREAM ("device:inode") names the stream
// standard error is, so lines written there may carry a priority ("<4>"). Never on Windows.
bool StandardErrorIsJournal();

}  // namespace platform
