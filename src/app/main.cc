// dailyfill: the daily run in the current working directory. See --help.

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/access_probe.h"
#include "app/check_command.h"
#include "app/history_command.h"
#include "app/failure_report.h"
#include "app/packaged_layout.h"
#include "app/plan_command.h"
#include "app/report_files.h"
#include "app/run_outputs.h"
#include "app/service_view.h"
#include "app/settings_file.h"
#include "app/working_folder.h"
#include "platform/boot_start.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/failure.h"
#include "platform/file_access.h"
#include "platform/identity.h"
#include "platform/process_end.h"
#include "platform/stop_signals.h"
#include "platform/temporary_file.h"
#include "platform/terminal.h"
#include "platform/time_settings.h"
#include "run/boot_start_due.h"
#include "run/day_history.h"
#include "run/day_kind.h"
#include "run/day_record.h"
#include "run/day_record_file.h"
#include "run/exit_status.h"
#include "run/run_step.h"
#include "run/unit1.h"

namespace {

using run::kInvalidInput;
using run::kRunFailed;

// What every command works with once the command line and the settings are read.
struct Invocation {
  std::string program;
  std::filesystem::path working_directory;
  app::SettingsLocation settings_location;
  run::RunSettings settings;
  platform::Clock& clock;
  std::ostream* trace = nullptr;  // --verbose: each statement before it is sent
  bool quiet = false;
  bool again = false;  // --again: a deliberate second top-up of a day that is done
  bool if_due_at_boot = false;  // --if-due-at-boot: the start the boot made runs only when the day is due
  app::ServiceView service = {};  // check: what the service meets, taken before the settings were read
};

// The options of the commands that have their own.
struct CommandOptions {
  app::PlanOptions plan;
  app::HistoryOptions history;
};

// A command's work once its input is read: does it and gives the exit status.
using Work = std::function<int()>;

struct Command {
  const char* name;         // the subcommand; nullptr for the daily run
  const char* description;  // for --help
  // It changes files in the working folder: run as root in a folder of another account's, it
  // refuses before it reads the settings.
  bool writes;
  // check: its findings are items of their own (the calendar's too), and it takes the service's
  // view as root before the settings are read.
  bool preflight;
  void (*add_options)(CLI::App& subcommand, CommandOptions& options);  // nullptr: none of its own
  // Reads what the command takes besides the settings; a failure here is invalid input (exit 2).
  Work (*prepare)(const Invocation& invocation, const CommandOptions& options);
};

// Before a failure's line on stderr: the journal's priority of a failure, where stderr is the journal.
const char* FailurePriority() { return platform::StandardErrorIsJournal() ? "<3>" : ""; }
// Before a notice's line on stderr.
const char* NoticePriority() { return platform::StandardErrorIsJournal() ? "<6>" : ""; }

// The command line a person would give for `command` ("dailyfill export").
std::string CommandLine(const char* command) { return command == nullptr ? "dailyfill" : std::string("dailyfill ") + command; }

// The outputs of a run of `kind`: stderr, stdout and the [report] files.
app::RunOutputs OutputsOf(const Invocation& in, run::RunKind kind) {
  return app::RunOutputs(app::ApplicationTitle(in.program),
                         app::RunOutputTargets(in.settings.report, in.working_directory, in.quiet, kind,
                                               in.settings.campaign_name),
                         in.clock);
}

// How a person starts this campaign's job again by hand, for a failed start's advice. On Linux one
// line for whatever state the failure left the unit in: waiting out RestartSec (where a start
// queues behind the wait and only a restart runs it now), failed, or at its start limit (which
// reset-failed lifts); a run that is going again meanwhile is left alone, as a restart would stop it.
std::string RestartCommand(const Invocation& in) {
#ifdef _WIN32
  return "schtasks /run /tn " + in.settings.campaign_name;
#else
  const std::string unit = app::ServiceUnitFor(in.working_directory);
  return "systemctl reset-failed " + unit + "; systemctl is-active --quiet " + unit + " || systemctl restart " + unit;
#endif
}

// A run that fails before it begins (no working folder, a calendar it cannot read) is recorded as
// a failed run: its line on stderr, its summary, its end in the log and the metrics.
int FailedAtTheStart(const Invocation& in, app::RunOutputs& outputs, run::RunKind kind, int status,
                     const std::string& failure) {
  run::RunReport report;
  report.kind = kind;
  report.start_again = RestartCommand(in);
  report.started = in.clock.Now();
  report.day.date = platform::DateText(report.started);
  report.day.decision.day.date = platform::DateOf(report.started.year, report.started.month, report.started.day);
  report.failure = failure;
  outputs.Started(report.started, nullptr);
  outputs.Failure(failure);
  outputs.Finished(report, status);
  // In a working folder, the day's history says that a start came and failed, not that none came.
  if (kind == run::RunKind::kDailyRun) {
    report.day.campaign = in.settings.campaign_name;
    report.day.started = run::RecordTime(report.started);
    report.day.exit_status = status;
    report.day.failed_at = run::PartName(run::RunStep::kStart);
    report.day.failure = failure;
    run::NoteFailedStart(in.working_directory, report.day);
  }
  return status;
}

// The daily run, or an export (the hand-off alone): outputs as a run's, exit 0, 1 or 3.
int Run(const Invocation& in, run::RunKind kind) {
  app::RunOutputs outputs = OutputsOf(in, kind);
  const std::string start_again = RestartCommand(in);
  // A folder that takes no sync after a file is replaced in it (some shares) is warned of once.
  const platform::FolderSyncWarnings sync_warnings([&](const std::string& warning) { outputs.Warning(warning); });
  // A folder that is no working folder, or one this account must not write in, is refused before
  // anything connects or locks. A folder without the run log or the flag is a failure of the
  // export, recorded as one (summary, log, metrics); the daily run looks for them itself, as the
  // job it replaces did (a weekend needs neither the flag nor a database). A folder of another
  // account's is refused as a run holding it is, leaving the outputs alone.
  const std::string command = CommandLine(kind == run::RunKind::kExport ? "export" : nullptr);
  if (const std::optional<app::WorkingFolderRefused> refusal = app::WorkingFolderRefusal(
          in.working_directory, in.settings_location, command,
          {.writes = true, .needs_its_files = kind == run::RunKind::kExport})) {
    if (!refusal->not_a_working_folder) {
      std::cerr << FailurePriority() << app::FailureReport(in.program, refusal->reason) << '\n';
      return kRunFailed;
    }
    return FailedAtTheStart(in, outputs, kind, kRunFailed, refusal->reason);
  }
  std::optional<run::TForm1> Form1;
  // The run's end is written once, whichever thread ends the process: this one when the run
  // returns or fails, the watchdog's or the stop's when this one hangs in a call.
  platform::ProcessEnd end([&](int status, const std::string& failure) {
    if (!failure.empty()) outputs.Failure(failure);
    if (Form1) outputs.Finished(Form1->Report(), status);
  });
  // SIGTERM, SIGINT, SIGHUP (Windows: Ctrl+C, Ctrl+Break, a closed console) end the run as a
  // failure with 128 + the signal: the statements running are cancelled, the run's thread meets
  // the stop at its next pause, statement or line written, and what has not come back within the
  // grace time is abandoned.
  std::atomic<run::TForm1*> running{nullptr};
  const platform::StopSignals stop_signals(
      [&](const platform::StopRequest&) {
        if (run::TForm1* form = running.load()) form->CancelStatements();
      },
      [&](const platform::StopRequest& stop) {
        end.Abandon(run::kStoppedBySignal + stop.signal_number, platform::StopMessage(stop));
      });
  int status = 0;
  std::string failure_text;
  try {
    run::RunEnvironment environment{in.clock, platform::HostTimeSettings(), in.working_directory, in.trace, &outputs};
    environment.again = in.again;
    environment.start_again = start_again;
    environment.how_to_run = app::HowToRun(in.settings_location, command, "");
    if (platform::StandardErrorIsTerminal()) environment.status = &std::cerr;
    // From the watchdog's thread while the run's thread hangs in a statement: no unwinding. The
    // hung thread writes nothing meanwhile, so the summary and metrics still go out.
    environment.on_hung_wait = [&](const platform::Failure& failure) {
      if (environment.status != nullptr) std::cerr << '\n';  // past the progress line
      end.Abandon(kRunFailed, failure.what());
    };
    running = &Form1.emplace(in.settings, environment);
    kind == run::RunKind::kExport ? Form1->ExportAgain() : Form1->FormShow();
  } catch (const std::exception& failure) {
    status = run::ExitStatusOf(failure);
    // A stop met by the run shows as the stop, whatever failure it raised on the way out.
    const std::optional<platform::StopRequest> stop = platform::RequestedStop();
    failure_text = stop ? platform::StopMessage(*stop) : failure.what();
  }
  return end.Finish(status, failure_text);
}

// A read-only command, which leaves the run's log file alone: a failure is reported on stderr, exit
// 1 (2 for input refused, as another campaign's working folder).
int ReadOnly(const Invocation& in, const std::function<int()>& work) {
  try {
    return work();
  } catch (const std::exception& failure) {
    std::cerr << FailurePriority() << app::FailureReport(in.program, failure.what()) << '\n';
    return dynamic_cast<const run::RefusedInput*>(&failure) != nullptr ? kInvalidInput : kRunFailed;
  }
}

// The daily run started by the host's boot with --if-due-at-boot: where the day has nothing for it
// (done, a day off, before [calendar] run_time) it says why and ends with 0, writing nothing, not
// even When.txt's lines; otherwise it is the run any start makes. A record that cannot be read is
// left to the run, which says what is wrong with it.
int BootStart(const Invocation& in) {
  const platform::LocalTime now = in.clock.Now();
  std::optional<run::DayRecord> record;
  try {
    record = run::ReadOwnDayRecord(in.working_directory / run::kDayRecordName, in.settings.campaign_name);
  } catch (const std::exception&) {
    return Run(in, run::RunKind::kDailyRun);
  }
  const std::string not_due = run::WhyABootStartIsNotDue(record, run::KindOf(now, in.settings.calendar.listed), now,
                                                         in.settings.calendar.run_time);
  if (not_due.empty()) return Run(in, run::RunKind::kDailyRun);
  std::cerr << NoticePriority() << app::ApplicationTitle(in.program) << ": the start at boot does nothing: " << not_due
            << ".\n";
  return run::kRunSucceeded;
}

// A run or an export whose report files are no files of their own refuses before it writes anything.
Work PrepareRun(const Invocation& in, run::RunKind kind) {
  app::RefuseReportFileClashes(in.settings, in.settings_location, in.working_directory);
  if (kind == run::RunKind::kDailyRun && in.if_due_at_boot && platform::StartedAtBoot(in.settings.calendar.run_time)) {
    return [&in] { return BootStart(in); };
  }
  return [&in, kind] { return Run(in, kind); };
}

const Command kCommands[] = {
    {nullptr, nullptr, true, false, nullptr,
     [](const Invocation& in, const CommandOptions&) -> Work { return PrepareRun(in, run::RunKind::kDailyRun); }},
    {"export",
     "hand the call list as it stands to the station again (Inf and a new station file): no wait, no fill, no "
     "Flag.txt, no When.txt lines",
     true, false, nullptr, [](const Invocation& in, const CommandOptions&) -> Work { return PrepareRun(in, run::RunKind::kExport); }},
    {"check",
     "read-only preflight of the settings, databases, folders and files; exit 0 when every item passes, 1 otherwise",
     false, true, nullptr,
     [](const Invocation& in, const CommandOptions&) -> Work {
       return [&in] {
         return ReadOnly(in, [&] {
           return app::RunCheck(
               {in.settings, in.settings_location, in.working_directory, in.clock, in.trace, in.service}, std::cout);
         });
       };
     }},
    {"plan", "what the run on a day would do with the data as it stands; reads only", false, false,
     [](CLI::App& plan, CommandOptions& options) { app::AddPlanOptions(plan, options.plan); },
     [](const Invocation& in, const CommandOptions& options) -> Work {
       const platform::LocalTime today = in.clock.Now();
       const app::PlanRequest request = app::ReadPlanRequest(options.plan, today);
       return [&in, request, today] {
         return ReadOnly(in, [&] {
           // plan reads the flag of a working folder and changes nothing: any account may run it.
           if (const std::optional<app::WorkingFolderRefused> refusal =
                   app::WorkingFolderRefusal(in.working_directory, in.settings_location, "dailyfill plan", {})) {
             throw platform::Failure(refusal->reason);
           }
           app::RunPlan(request, in.settings, in.working_directory, today, std::cout, in.trace);
           return 0;
         });
       };
     }},
    {"history", "the days newest first: each day's kind, what became of it and its figures; reads only", false,
     false, [](CLI::App& history, CommandOptions& options) { app::AddHistoryOptions(history, options.history); },
     [](const Invocation& in, const CommandOptions& options) -> Work {
       return [&in, history = options.history] {
         return ReadOnly(in, [&] {
           app::RunHistory(history, in.settings, in.working_directory, in.clock.Now(), std::cout,
                           [&](const std::string& warning) {
                             std::cerr << app::ApplicationTitle(in.program) << ": warning: "
                                       << app::WithFinalPoint(app::ShownLine(warning)) << '\n';
                           });
           return 0;
         });
       };
     }},
};


// Run as root in a working folder of another account's, a command reads the job's files as that
// account: they are its to change, and a settings file there may name any file. One that writes
// there refuses (files of root's would shut the account out); check takes the service's view as
// root first (service_view.h); the others take the account's identity before the settings are
// read. The exit status of a refusal, or nullopt to go on.
std::optional<int> AsTheFoldersAccount(const Command& command, Invocation& in) {
  std::string account;
  if (command.preflight) {
    in.service = app::CheckServiceView(in.settings_location, in.working_directory);
    account = in.service.account;
  } else if (platform::RunsAsSuperuser()) {
    if (command.writes) {
      const std::optional<app::WorkingFolderRefused> refusal =
          app::RootRefusal(in.working_directory, in.settings_location, CommandLine(command.name));
      if (!refusal) return std::nullopt;
      std::cerr << FailurePriority() << app::FailureReport(in.program, refusal->reason) << '\n';
      return kRunFailed;
    }
    account = platform::OtherOwner(in.working_directory);
    if (account == "root") account.clear();
  }
  if (account.empty()) return std::nullopt;
  if (const std::string refused = platform::TakeIdentityOf(account); !refused.empty()) {
    std::cerr << FailurePriority()
              << app::FailureReport(in.program, fmt::format("{}: run it as that account: runuser -u {} -- {}", refused,
                                                             account, CommandLine(command.name)))
              << '\n';
    return kRunFailed;
  }
  return std::nullopt;
}

// "dailyfill 1.0.0 (commit 0123456789ab, Linux x86_64)"; the commit where the build knew it.
std::string VersionText() {
  const std::string commit = DAILYFILL_COMMIT;
  return std::string("dailyfill ") + DAILYFILL_VERSION + " (" + (commit.empty() ? "" : "commit " + commit + ", ") +
         DAILYFILL_PLATFORM + ")";
}

}  // namespace

int main(int argc, char** argv) {
  // The host's time format shapes the run stamp.
  std::setlocale(LC_TIME, "");
  platform::KeepRunningWhenOutputIsClosed();
  const std::string program = argc > 0 ? argv[0] : "dailyfill";
  // The probe check starts as the service's account or in its sandbox: no command of a person's.
  if (argc > 1 && argv[1] == app::kAccessProbeWord) {
    return app::AnswerAccessProbes(std::vector<std::string>(argv + 2, argv + argc), std::cout);
  }

  CLI::App cli("dailyfill: tops up the call list of the campaign database once a day and hands it to the dialer "
               "station.\nRuns in the current working directory.",
               "dailyfill");
  std::string config;
  bool verbose = false;
  bool quiet = false;
  cli.add_option("--config", config, "settings file (default: dailyfill.ini in the working directory)");
  cli.add_flag("--verbose", verbose, "write each SQL statement to stderr before it is sent");
  cli.add_flag("--quiet", quiet, "no summary on stdout after the run (the log file still gets it)");
  bool again = false;
  cli.add_flag("--again", again,
               "the daily run only: a deliberate second top-up of today, allowed once today's run is done; a whole "
               "new day from Flag.txt and the data as they are now");
  bool if_due_at_boot = false;
  cli.add_flag("--if-due-at-boot", if_due_at_boot,
               "the daily run only: a start the host's boot made (the systemd timer's OnBootSec=, or any start of its "
               "timer at another time than [calendar] run_time; the task's boot trigger) runs only when the day is "
               "due, a working day at or after run_time whose run is not done, and otherwise ends with 0 writing "
               "nothing; every other start runs as without it");
  // The options above may also follow a subcommand.
  cli.fallthrough();
  cli.set_version_flag("--version", VersionText());
  cli.footer(app::SettingsReference());
  CommandOptions options;
  std::vector<std::pair<const Command*, CLI::App*>> subcommands;
  for (const Command& command : kCommands) {
    if (command.name == nullptr) continue;
    CLI::App* subcommand = cli.add_subcommand(command.name, command.description);
    if (command.add_options != nullptr) command.add_options(*subcommand, options);
    subcommands.emplace_back(&command, subcommand);
  }
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return cli.exit(error);  // --help, --version
    std::cerr << FailurePriority() << app::FailureReport(program, error.what()) << '\n';
    return kInvalidInput;
  }
  const Command* command = &kCommands[0];
  for (const auto& [candidate, subcommand] : subcommands) {
    if (subcommand->parsed()) command = candidate;
  }
  for (const auto& [given, option] : {std::pair(again, "--again"), std::pair(if_due_at_boot, "--if-due-at-boot")}) {
    if (!given || command == &kCommands[0]) continue;
    std::cerr << app::FailureReport(program, std::string(option) + " is for the daily run, not for " + command->name)
              << '\n';
    return kInvalidInput;
  }

  std::error_code error;
  const std::filesystem::path working_directory = std::filesystem::current_path(error);
  if (error) {
    std::cerr << FailurePriority()
              << app::FailureReport(program, "cannot read the working directory: " + error.message()) << '\n';
    return kRunFailed;
  }
  platform::SystemClock clock;
  Invocation invocation{program, working_directory, {}, {}, clock, verbose ? &std::cerr : nullptr, quiet, again,
                        if_due_at_boot};
  Work work;
  try {
    invocation.settings_location =
        app::LocateSettings(working_directory, cli.count("--config") > 0 ? std::optional(config) : std::nullopt,
                            app::DefaultSettingsPlaces(working_directory));
  } catch (const std::exception& failure) {
    std::cerr << FailurePriority() << app::FailureReport(program, failure.what()) << '\n';
    return kInvalidInput;
  }
  if (const std::optional<int> refused = AsTheFoldersAccount(*command, invocation)) return *refused;
  try {
    invocation.settings = app::LoadSettings(invocation.settings_location.file, invocation.settings_location.given);
    invocation.settings.campaign_name =
        app::CampaignName(invocation.settings_location.file, invocation.settings_location.found);
    work = command->prepare(invocation, options);
  } catch (const std::exception& failure) {
    // What check found of the service before it read the settings says why the service cannot.
    if (command->preflight) app::PrintServiceView(invocation.service, std::cout);
    std::cerr << FailurePriority() << app::FailureReport(program, failure.what()) << '\n';
    return kInvalidInput;
  }
  // Every command reads the calendar after the settings; check shows what is wrong with it as an
  // item of its own.
  try {
    if (!command->preflight) {
      app::LoadCalendar(invocation.settings, working_directory);
    }
  } catch (const std::exception& failure) {
    // A run whose calendar cannot be read writes its end, so that the alert sees a job that no
    // longer runs.
    if (command == &kCommands[0]) {
      app::RunOutputs outputs = OutputsOf(invocation, run::RunKind::kDailyRun);
      return FailedAtTheStart(invocation, outputs, run::RunKind::kDailyRun, kInvalidInput, failure.what());
    }
    std::cerr << FailurePriority() << app::FailureReport(program, failure.what()) << '\n';
    return kInvalidInput;
  }
  return work();
}
