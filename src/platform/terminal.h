#pragma once
// The program's standard streams: where standard error goes (a terminal a person watches, or the
// journal), and what a write to a stream nobody reads any more does.

namespace platform {

// On Windows a console (GetConsoleMode answers for it): _isatty also says yes for NUL.
bool StandardErrorIsTerminal();

// Whether standard error is systemd's journal: JOURNAL_STREAM ("device:inode") names the stream
// standard error is, so lines written there may carry a priority ("<4>"). Never on Windows.
bool StandardErrorIsJournal();

// From now on a write to a standard stream whose reader went away (`dailyfill | head -1`) fails
// like any failed write instead of ending the process (POSIX's SIGPIPE), so that the run's end
// still reaches the log and the metrics. Windows reports such a write as failed already.
void KeepRunningWhenOutputIsClosed();

}  // namespace platform
