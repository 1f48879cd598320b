// dailyfill: the daily run in the current working directory. See --help.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/check_command.h"
#include "app/failure_report.h"
#include "app/plan_command.h"
#include "app/run_outputs.h"
#include "app/settings_file.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/terminal.h"
#include "platform/time_settings.h"
#include "run/exit_status.h"
#include "run/unit1.h"

using run::kControlMarkMissing;
using run::kInvalidInput;
using run::kRunFailed;

int main(int argc, char** argv) {
  // The host's time format shapes the run stamp.
  std::setlocale(LC_TIME, "");
  const std::string program = argc > 0 ? argv[0] : "dailyfill";

  CLI::App cli("dailyfill: tops up the call list of the campaign database once a day and hands it to the dialer "
               "station.\nRuns in the current working directory.",
               "dailyfill");
  std::string config;
  bool verbose = false;
  cli.add_option("--config", config, "settings file (default: dailyfill.ini in the working directory)");
  cli.add_flag("--verbose", verbose, "write each SQL statement to stderr before it is sent");
  bool quiet = false;
  cli.add_flag("--quiet", quiet, "no summary on stdout after the run (the log file still gets it)");
  // The options above may also follow a subcommand.
  cli.fallthrough();
  CLI::App* export_command = cli.add_subcommand(
      "export", "hand the call list as it stands to the station again (Inf and a new station file): no wait, no "
                "fill, no Flag.txt, no When.txt lines");
  cli.set_version_flag("--version", std::string(DAILYFILL_VERSION));
  cli.footer(app::SettingsReference());
  CLI::App* check = cli.add_subcommand("check", "read-only preflight of the settings, databases, folders and files; "
                                                "exit 0 when every item passes, 1 otherwise");
  app::PlanOptions plan_options;
  CLI::App* plan = app::AddPlanCommand(cli, plan_options);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = cli.exit(error);
    return status == 0 ? 0 : kInvalidInput;
  }

  std::error_code error;
  const std::filesystem::path working_directory = std::filesystem::current_path(error);
  if (error) {
    std::cerr << app::FailureReport(program, "cannot read the working directory: " + error.message()) << '\n';
    return kRunFailed;
  }

  run::RunSettings settings;
  const std::filesystem::path settings_file = working_directory / (cli.count("--config") == 0 ? "dailyfill.ini" : config);
  try {
    // An empty --config would otherwise name the working directory itself.
    if (cli.count("--config") > 0 && config.empty()) throw platform::Failure("--config names no settings file");
    settings = app::LoadSettings(settings_file, cli.count("--config") > 0);
  } catch (const std::exception& failure) {
    std::cerr << app::FailureReport(program, failure.what()) << '\n';
    return kInvalidInput;
  }

  platform::SystemClock clock;
  std::ostream* const trace = verbose ? &std::cerr : nullptr;
  // The read-only commands leave the run's log file alone.
  if (check->parsed() || plan->parsed()) {
    try {
      return check->parsed() ? app::RunCheck({settings, settings_file, working_directory, clock, trace}, std::cout)
                             : app::RunPlan(plan_options, settings, working_directory, clock, std::cout, std::cerr, trace);
    } catch (const std::exception& failure) {
      std::cerr << app::FailureReport(program, failure.what()) << '\n';
      return kRunFailed;
    }
  }
  const bool export_only = export_command->parsed();
  app::RunOutputs outputs(app::ApplicationTitle(program),
                          app::RunOutputTargets(settings.report, working_directory, quiet, export_only), clock);
  std::optional<run::TForm1> Form1;
  int status = 0;
  try {
    run::RunEnvironment environment{clock, platform::HostTimeSettings(), working_directory,
                                    trace, &outputs};
    if (platform::StandardErrorIsTerminal()) environment.status = &std::cerr;
    // From the watchdog's thread while the run's thread hangs in a statement: no unwinding. The
    // run's report is not written to by the hung thread, so the summary and metrics still go out.
    environment.on_hung_wait = [&](const run::ControlMarkMissing& failure) {
      if (environment.status != nullptr) std::cerr << '\n';  // past the progress line
      outputs.Failure(failure.what());
      if (Form1) outputs.Finished(Form1->Report(), kControlMarkMissing);
      std::_Exit(kControlMarkMissing);
    };
    Form1.emplace(settings, environment);
    export_only ? Form1->ExportAgain() : Form1->FormShow();
  } catch (const run::ControlMarkMissing& failure) {
    outputs.Failure(failure.what());
    status = kControlMarkMissing;
  } catch (const std::exception& failure) {
    outputs.Failure(failure.what());
    status = kRunFailed;
  }
  if (Form1) outputs.Finished(Form1->Report(), status);
  return status;
}
