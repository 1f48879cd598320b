/*
 * Builds the two manual pages as roff text in memory: CommandManualPage for dailyfill(1) and
 * SettingsManualPage for dailyfill.ini(5). Each starts from Header and appends sections made by
 * the Bold, Italic, Item and Example helpers. Plain text passes through RoffText, which escapes
 * backslashes, minus signs and leading dots or quotes, and writes non-ASCII characters as \[uXXXX]
 * with NextCodePoint's help. Several file names, the exit status list and every settings key come
 * from shared constants and tables, so the pages follow them. Neither builder keeps state; each
 * call returns a new string.
 */
#include "app/manual_page.h"

#include <cstdint>

#include <fmt/format.h>

#include "app/packaged_layout.h"
#include "app/settings_file.h"
#include "app/settings_keys.h"
#include "platform/folder_lock_record.h"
#include "run/day_record.h"
#include "run/exit_status.h"
#include "run/day_history.h"
#include "run/run_settings.h"

namespace app {
namespace {

// The code point of the UTF-8 sequence at `text[i]`, moving `i` past it; a byte that starts no
// valid sequence stands for itself.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& i) {
  // Reads bytes as unsigned so that lead bytes at or above 0x80 compare correctly against the
  // thresholds below, since a plain char may be signed.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  // The sequence length comes from the lead byte's high bits: 0xF0 and up means four bytes, 0xE0
  // three, 0xC0 two, anything lower one; a stray continuation byte (0x80 to 0xBF) therefore counts
  // as one byte.
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A one-byte lead, or a sequence cut off by the end of the text, yields the lead byte alone and
  // advances one byte, so RoffText's loop always makes progress.
  if (length == 1 || i + length > text.size()) return byte(i++);
  // Keeps the lead's payload bits: 0x7F >> 2 is 0x1F for a two-byte lead. For C3 A9: 0xC3 & 0x1F =
  // 0x03, then (0x03 << 6) | (0xA9 & 0x3F) = 0xE9, and i moves past both bytes.
  std::uint32_t code = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    // A following byte not of the form 10xxxxxx rejects the whole sequence; only the lead is
    // consumed, so the next call examines the bytes after it again.
    if ((byte(i + k) & 0xC0) != 0x80) return byte(i++);
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return code;
}

// \fB and \fR switch to bold and back to roman. The text is escaped here, so callers pass plain
// text and get roff back, ready to serve as an Item tag.
std::string Bold(std::string_view text) { return "\\fB" + RoffText(text) + "\\fR"; }
std::string Italic(std::string_view text) { return "\\fI" + RoffText(text) + "\\fR"; }

// A tagged paragraph: `tag` on its own line, `body` indented below it.
std::string Item(const std::string& tag, std::string_view body) {
  // Only the body is escaped: the tag must already be roff, as Bold and Italic return it, or a
  // minus or backslash in it would reach roff as written.
  return ".TP\n" + tag + "\n" + RoffText(body) + "\n";
}

// A shell example, kept as typed.
std::string Example(std::string_view comment, std::string_view command) {
  // .RS 4 indents the block, and .EX/.EE set it in a fixed-width font without filling, so a
  // multi-line command keeps its line breaks.
  return ".PP\n" + RoffText(comment) + "\n.PP\n.RS 4\n.EX\n" + RoffText(command) + "\n.EE\n.RE\n";
}

// The .TH fields are the name, the section, an empty date, the footer with the version and the
// manual's title; .nh turns off hyphenation and .ad l sets ragged-right text, so option names are
// neither split nor stretched.
std::string Header(std::string_view name, int section, std::string_view version, std::string_view manual) {
  // No date: the pages are the same for every build of a version.
  return fmt::format(".TH {} {} \"\" \"dailyfill {}\" \"{}\"\n.nh\n.ad l\n", name, section, RoffText(version), manual);
}

}  // namespace

// Walks the text once: byte by byte for ASCII, a whole UTF-8 sequence at a time otherwise. Dots
// and apostrophes are guarded only at the very start and right after a newline, the only places
// roff reads a control line.
std::string RoffText(std::string_view text) {
  std::string roff;
  // \& is a zero-width character; placed before a leading dot or apostrophe, it makes roff read
  // the line as text rather than as a request.
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) roff += "\\&";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\\') {
      // \e prints a backslash; a bare one would start an escape sequence.
      roff += "\\e";
      ++i;
    } else if (c == '-') {
      // \- is a minus sign, so an option such as --config prints as characters that can be copied
      // into a shell, not as hyphens.
      roff += "\\-";
      ++i;
    } else if (c == '\n') {
      // A new line starts with a dot or a quote only as text.
      roff += '\n';
      ++i;
      if (i < text.size() && (text[i] == '.' || text[i] == '\'')) roff += "\\&";
    } else if (static_cast<unsigned char>(c) < 0x80) {
      roff += c;
      ++i;
    } else {
      // A byte at or above 0x80 goes through NextCodePoint, which advances i; C3 A9 becomes
      // \[u00E9]. {:04X} pads to at least four hex digits, and a byte that starts no valid
      // sequence is written as its own value.
      roff += fmt::format("\\[u{:04X}]", NextCodePoint(text, i));
    }
  }
  return roff;
}

std::string CommandManualPage(std::string_view version) {
  // Only the file name is shown. It is taken from the path the lock code builds for the current
  // folder, so the page names the same file the lock uses.
  const std::string lock_file = platform::FolderLockFile(".").filename().string();
  std::string page = Header("DAILYFILL", 1, version, "User Commands");
  // Written as roff directly, with \- already in place, because this line does not pass through
  // RoffText.
  page += ".SH NAME\ndailyfill \\- daily top\\-up of a call list for a dialer station\n";
  page += ".SH SYNOPSIS\n";
  // Each usage form gets its own line through .br; the text after the program name is escaped, so
  // its -- prints as minus signs.
  for (const std::string_view synopsis :
       {"[--config FILE] [--verbose] [--quiet] [--again] [--if-due-at-boot]", "export [--config FILE] [--verbose] [--quiet]",
        "check [--config FILE]", "plan [--date YYYY-MM-DD] [--json] [--config FILE]",
        "plan --month YYYY-MM [--config FILE]", "history [--days N] [--json] [--config FILE]",
        "--help | --version"}) {
    page += ".br\n" + Bold("dailyfill") + " " + RoffText(synopsis) + "\n";
  }
  // The run constants are joined into the prose before RoffText runs, so file names are escaped
  // together with the sentences around them.
  page += ".SH DESCRIPTION\n" + RoffText(
      "dailyfill is the daily job of an outbound calling operation. Started once a day in its working "
      "folder, it appends a start line to the run log " + std::string(run::kRunLogName) +
      "; on Monday to Friday it waits until the campaign database carries today's control mark; it "
      "empties the station's table Inf, reads the phase flag " + std::string(run::kFlagFileName) +
      " and tops the call list lst_obz_cur_mnt up with SQL inserts under the day's limit; it hands the "
      "whole list to the station, into Inf and a file in the station folder; it moves the phase flag on "
      "when its phase is over and appends an end line to the run log. On Saturday and Sunday it writes "
      "the two lines of the run log and touches nothing else.") + "\n";
  page += ".PP\n" + RoffText(
      "The day record " + std::string(run::kDayRecordName) + " in the working folder keeps what the run "
      "of a date decided and which of its steps are done, so that a second start on the same day "
      "finishes a day that stopped partway and never fills it twice. One run at a time holds the "
      "working folder, through its lock file " + lock_file + ".") + "\n";
  page += ".SH COMMANDS\n";
  page += Item(Bold("dailyfill"), "The day's run, as above.");
  page += Item(Bold("dailyfill export"),
               "Hands the call list as it stands to the station again: Inf replaced and a new station file, "
               "under the folder lock. No control wait, no fill, no change to " + std::string(run::kFlagFileName) +
               ", " + std::string(run::kRunLogName) + " or the metrics file.");
  page += Item(Bold("dailyfill check"),
               "A read-only preflight of a deployment: the settings, both logins, every table the statements "
               "use, the station folder, the run log, the phase flag and the working folder's lock, one line "
               "each with ok, warn or FAIL. Writes to no database and to neither file. Exits 1 when an item "
               "fails.");
  page += Item(Bold("dailyfill plan"),
               "What the run on a day would do with the data as it stands: the control mark, the path, and the "
               "rows each insert would add, counted without inserting. With --month, the month as a calendar "
               "projected from today. Reads only.");
  page += Item(Bold("dailyfill history"),
               "The days newest first, from the history of days, the day record and the calendar: each day's kind "
               "(working, weekend, holiday, moved working day), what became of it (done, finished late, no control "
               "mark, failed, missed) and its figures. Reads only.");
  page += ".SH OPTIONS\n";
  // The fallback path comes from SystemSettingsFile(), so the page shows exactly what the packaged
  // layout code computes.
  page += Item(Bold("--config") + " " + Italic("FILE"),
               "The settings file, which must exist. Without it: dailyfill.ini in the working folder, else " +
                   SystemSettingsFile() + "; see dailyfill.ini(5).");
  page += Item(Bold("--verbose"), "Writes each SQL statement to stderr before it is sent, naming its statement "
                                  "object; during the control wait, one line per ten minutes.");
  page += Item(Bold("--quiet"), "No summary on stdout after the run (the log file still gets it).");
  page += Item(Bold("--again"),
               "The daily run only: a deliberate second top-up of today, allowed once today's run is done. It runs "
               "a whole new day from " + std::string(run::kFlagFileName) + " and the data as they are now, and the "
               "summary and the log say so.");
  page += Item(Bold("--if-due-at-boot"),
               "The daily run only: a start the host's boot made runs only when the day is due: a working day, at "
               "or after [calendar] run_time, whose run is not done. Otherwise it says why on stderr and exits 0, "
               "writing nothing, not even the run log's lines. A run killed with its host during the day is so "
               "finished when the host is back. The boot's start is, on Linux, one that the systemd timer made "
               "(TRIGGER_TIMER_REALTIME_USEC) at another time than run_time: its OnBootSec= start, a start made "
               "up at boot, the start of a timer enabled on a host that is up; on Windows a start in the first 15 minutes "
               "after the boot. Any other start runs as without it.");
  page += Item(Bold("--date") + " " + Italic("YYYY-MM-DD"), "plan: the day to plan (default: today).");
  page += Item(Bold("--json"), "plan: the day's plan as one JSON object; history: the days as one JSON array.");
  page += Item(Bold("--month") + " " + Italic("YYYY-MM"), "plan: the month as a calendar, projected from today.");
  page += Item(Bold("--days") + " " + Italic("N"), "history: how many days back from today (default 31).");
  page += Item(Bold("-h") + ", " + Bold("--help"), "The command line, the settings and the exit statuses.");
  page += Item(Bold("--version"), "The version and what a bug report needs.");
  page += ".SH EXIT STATUS\n";
  // One tagged paragraph per row of run::ExitStatuses(), in the table's order; the status goes
  // through Bold and is escaped there.
  for (const run::ExitStatusRow& row : run::ExitStatuses()) page += Item(Bold(row.status), row.meaning);
  page += ".PP\n" + RoffText("A failed run stops at the failure: the day's inserts roll back unless they "
                             "committed, the other statements already executed stay, and the day record says how "
                             "far it got, so that the next start finishes the day. Its reason is on stderr, naming "
                             "the database, the statement or the file involved.") + "\n";
  page += ".SH FILES\n";
  page += Item(Italic(SystemSettingsFile()), "The settings of the packaged service, which names them with --config, "
                                           "and of dailyfill run in a folder without a dailyfill.ini of its own; "
                                           "see dailyfill.ini(5).");
  page += Item(Italic("/var/lib/dailyfill"), "The service's working folder, holding the files below.");
  page += Item(Italic("/etc/dailyfill/NAME.ini") + ", " + Italic("/var/lib/dailyfill/NAME"),
               "The settings and the working folder of the campaign NAME, one of several on the host, run by "
               "dailyfill@NAME.service; a command run by hand in that folder reads those settings.");
  page += Item(Italic(run::kRunLogName), "The run log: a start and an end line per run. It must exist.");
  page += Item(Italic(run::kFlagFileName),
               "The phase flag: 0 first pass over the previous list, 1 second pass; anything else means no "
               "top-up. Replaced whole when it moves on.");
  page += Item(Italic(run::kDayRecordName), "The day record: what the run of a date decided and which of its steps "
                                            "are done.");
  page += Item(Italic(run::kHistoryName), "The history of days: each day's final state, a line a day, kept 400 days.");
  page += Item(Italic(lock_file), "The folder lock, with the line of the run that holds it (process, host, since "
                                  "when, what it does).");
  page += Item(Italic("/srv/station/ddmmyyyyhhmmss.txt"),
               "The station file: one number per line, Windows-1251, CR LF, named after the run's date and time; "
               "written under a temporary name, then renamed, in the station folder the settings name (the "
               "packaged settings: /srv/station).");
  page += Item(Italic("/var/log/dailyfill/dailyfill.log"), "The packaged service's log_file: each run's start, "
                                                          "warnings, failure and summary; rotated by logrotate.");
  page += Item(Italic("/usr/share/dailyfill/schema/"), "The tables' definitions: the campaign tables and Inf for "
                                                       "SQLite and PostgreSQL, Inf for MariaDB.");
  page += ".SH ENVIRONMENT\n";
  page += Item(Bold("LC_TIME"), "The time format that names the station file; the service sets C.UTF-8.");
  page += Item(Bold("TRIGGER_TIMER_REALTIME_USEC"),
               "Set by systemd for a start its timer made, to when the timer elapsed: at another time than "
               "[calendar] run_time, --if-due-at-boot takes it for the boot's start.");
  page += Item(Bold("ODBCSYSINI") + ", " + Bold("ODBCINI"), "Where unixODBC finds the drivers and data sources.");
  page += ".SH EXAMPLES\n";
  page += Example("After editing the settings, check them in the service's working folder as root, which also "
                  "tries every file and folder as the service's account and inside its sandbox:",
                  "cd /var/lib/dailyfill && dailyfill check");
  page += Example("Start the daily runs (every day, 07:30; Saturday and Sunday do nothing but their log lines), and "
                  "start a missed or failed day by hand, now, whether the unit waits to restart, failed or reached its "
                  "start limit, leaving a run that is going alone:",
                  "systemctl enable --now dailyfill.timer\nsystemctl reset-failed dailyfill.service; systemctl is-active "
                  "--quiet dailyfill.service || systemctl restart dailyfill.service");
  page += Example("What tomorrow's run would do, and the month ahead:",
                  "cd /var/lib/dailyfill && runuser -u dailyfill -- dailyfill plan --date 2026-12-15\n"
                  "cd /var/lib/dailyfill && runuser -u dailyfill -- dailyfill plan --month 2027-01");
  page += Example("Hand the list to the station again after the station lost it, in the working folder as the "
                  "service's account:",
                  "cd /var/lib/dailyfill && runuser -u dailyfill -- dailyfill export");
  page += Example("A second campaign on the host, with /etc/dailyfill/north.ini and /var/lib/dailyfill/north:",
                  "systemctl enable --now dailyfill@north.timer");
  page += Example("The runs' output, and their warnings and failures only:",
                  "journalctl -u dailyfill\njournalctl -u dailyfill -p warning");
  page += ".SH SEE ALSO\ndailyfill.ini(5), systemd.timer(5), odbcinst(1), /usr/share/doc/dailyfill/README.md\n";
  return page;
}

std::string SettingsManualPage(std::string_view version) {
  std::string page = Header("DAILYFILL.INI", 5, version, "File Formats");
  page += ".SH NAME\ndailyfill.ini \\- settings of dailyfill\n";
  page += ".SH SYNOPSIS\n" + Italic(SystemSettingsFile()) + "\n";
  page += ".SH DESCRIPTION\n" + RoffText(
      "The settings of dailyfill(1): the file --config names; without it, dailyfill.ini in the working "
      "folder, else " + SystemSettingsFile() + " (check's first line says which). Sections in brackets hold keys written key = value. Every key is optional and takes the "
      "default below when left out; an unknown section or key, a section or key written twice, a value "
      "out of its range and an unclosed bracket are errors (exit 2, naming the file, the line and the "
      "key), so a typo never falls back to a default. A semicolon starts a comment when a blank "
      "precedes it, and never inside an ODBC value in braces. Durations are written 45s, 90m, 23h or as "
      "a number of seconds, at most a week.") + "\n";
  page += ".PP\n" + RoffText("The file holds passwords: keep it readable only by root and the account that runs "
                             "the job (the package makes it root:dailyfill, mode 0640).") + "\n";
  // Holds the previous key's section; it starts empty, so the first key with a non-empty section
  // opens the first heading. SettingsKeys() must keep a section's keys together, or a section that
  // reappears after another one gets a second heading.
  std::string_view section;
  for (const SettingsKey& key : SettingsKeys()) {
    if (key.section != section) {
      section = key.section;
      page += ".SH [" + RoffText(section) + "]\n";
    }
    std::string body(key.help);
    // Worked example: help "X", values "Y" and default "5" give "X. Takes Y. Default: 5."; an
    // empty default prints "Default: empty." instead of leaving nothing after the colon.
    if (!key.values.empty()) body += ". Takes " + key.values;
    body += key.default_value.empty() ? ". Default: empty." : ". Default: " + key.default_value + ".";
    // Item escapes the assembled body, and Bold escapes the key's name.
    page += Item(Bold(key.name), body);
  }
  page += ".SH EXAMPLE\n" + RoffText("The campaign and the station through data sources of /etc/odbc.ini, which "
                                     "every account may read, with the user and password here, and the reports the "
                                     "packaged service keeps:") + "\n";
  // The sample settings are escaped as one text with newlines, and RoffText guards the first
  // character of each line.
  page += ".PP\n.RS 4\n.EX\n" + RoffText(
      "[campaign]\n"
      "connection = odbc:DSN=campaign;Uid=dailyfill;Pwd=secret\n"
      "[station]\n"
      "connection = odbc:DSN=Virura_n;Uid=dailyfill;Pwd=secret\n"
      "folder = /srv/station\n"
      "[report]\n"
      "log_file = /var/log/dailyfill/dailyfill.log\n"
      "metrics_file = /var/lib/prometheus/node-exporter/dailyfill.prom") + "\n.EE\n.RE\n";
  page += ".PP\n" + RoffText("The service writes only its working and log folders and node-exporter's textfile "
                             "folder; give it the station folder with systemctl edit dailyfill.service (the "
                             "\"-\" lets the service start when the folder is missing, so that the run says so):") +
          "\n";
  page += ".PP\n.RS 4\n.EX\n" + RoffText("[Service]\nReadWritePaths=-/srv/station") + "\n.EE\n.RE\n";
  page += ".SH SEE ALSO\ndailyfill(1), systemd.exec(5), odbc.ini(5)\n";
  return page;
}

}  // namespace app
