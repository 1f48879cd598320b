#include "app/service_view.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "app/access_probe.h"
#include "app/packaged_layout.h"
#include "platform/file_access.h"
#include "platform/identity.h"
#include "platform/path_text.h"

extern char** environ;

namespace app {
namespace {

using Mark = ServiceLine::Mark;

// The unit's properties that decide what its run may see and write, as `systemctl show` gives
// them and systemd-run takes them back.
constexpr const char* kSandboxProperties[] = {
    "User", "Group", "SupplementaryGroups", "WorkingDirectory", "ProtectSystem", "ProtectHome", "ReadWritePaths",
    "ReadOnlyPaths", "InaccessiblePaths", "BindPaths", "BindReadOnlyPaths", "TemporaryFileSystem", "PrivateTmp",
    "PrivateDevices", "PrivateUsers", "StateDirectory", "LogsDirectory", "UMask"};

struct CommandOutput {
  int status = -1;     // the exit status; -1 when it did not exit by itself
  std::string output;  // stdout and stderr together
};

// Everything `fd` gives until its end; `fd` is closed then.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The exit status of `child` once it ended; -1 when it did not exit by itself.
int WaitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `argv` (found on PATH) with no input and its output read; nullopt when it cannot be started.
std::optional<CommandOutput> RunCommand(const std::vector<std::string>& argv) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return std::nullopt;
  }
  CommandOutput result;
  result.output = ReadToEnd(pipe_ends[0]);
  result.status = WaitFor(child);
  return result;
}

std::string FirstLine(std::string_view text) {
  const std::size_t end = text.find('\n');
  return std::string(text.substr(0, end));
}

// `systemctl show UNIT` for the properties named.
std::map<std::string, std::string> UnitProperties(const std::string& unit, const std::vector<std::string>& names) {
  std::vector<std::string> argv = {"systemctl", "show", "--no-pager", unit};
  for (const std::string& name : names) argv.insert(argv.end(), {"-p", name});
  std::map<std::string, std::string> properties;
  const std::optional<CommandOutput> shown = RunCommand(argv);
  if (!shown || shown->status != 0) return properties;
  std::istringstream lines(shown->output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) properties[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return properties;
}

// The file after --config in ExecStart's "{ path=... ; argv[]=/usr/bin/dailyfill --config FILE ; ... }".
std::string ConfigOf(const std::string& exec_start) {
  const std::size_t begin = exec_start.find("argv[]=");
  if (begin == std::string::npos) return "";
  std::istringstream words(exec_start.substr(begin + 7, exec_start.find(" ;", begin) - begin - 7));
  for (std::string word; words >> word;) {
    if (word == "--config" && words >> word) return word;
    if (word.starts_with("--config=")) return word.substr(9);
  }
  return "";
}

// "07:30" of TimersCalendar's "{ OnCalendar=*-*-* 07:30:00 ; next_elapse=... }": the time of day the
// timer starts the run; "" where it names none.
std::string TimerTimeOfDay(const std::string& timers_calendar) {
  const std::size_t begin = timers_calendar.find("OnCalendar=");
  if (begin == std::string::npos) return "";
  std::istringstream words(timers_calendar.substr(begin + 11, timers_calendar.find(" ;", begin) - begin - 11));
  for (std::string word; words >> word;) {
    if (word.size() >= 5 && word[2] == ':') return word.substr(0, 5);
  }
  return "";
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored) || a.lexically_normal() == b.lexically_normal();
}

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string group;
};

std::optional<Account> AccountNamed(const std::string& user, const std::string& group) {
  const passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) return std::nullopt;
  Account account{entry->pw_name, entry->pw_uid, entry->pw_gid, ""};
  if (!group.empty()) {
    if (const struct group* named = ::getgrnam(group.c_str())) account.gid = named->gr_gid;
  }
  const struct group* primary = ::getgrgid(account.gid);
  account.group = primary != nullptr ? primary->gr_name : std::to_string(account.gid);
  return account;
}

// The probes' answers of a child process that takes `account`'s identity first and reads the
// settings itself; nullopt (with `error`) when the child could not do it.
std::optional<std::vector<ProbeAnswer>> ProbeAsAccount(const Account& account, const std::vector<std::string>& arguments,
                                                       std::string& error) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    error = "no pipe for the probing process";
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string answers;
    if (const std::string refused = platform::TakeIdentityOf(account.name); !refused.empty()) {
      answers = refused + "\n";
    } else {
      std::ostringstream out;
      AnswerAccessProbes(arguments, out);
      answers = out.str();
    }
    for (std::size_t written = 0; written < answers.size();) {
      const ssize_t put = ::write(pipe_ends[1], answers.data() + written, answers.size() - written);
      if (put <= 0) break;
      written += static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  if (child < 0) {
    ::close(pipe_ends[0]);
    error = "cannot start the probing process";
    return std::nullopt;
  }
  const std::string output = ReadToEnd(pipe_ends[0]);
  WaitFor(child);
  std::vector<ProbeAnswer> answers = AccessProbeAnswers(output);
  if (answers.empty()) {
    error = "the probing process as " + account.name + " said: " + FirstLine(output);
    return std::nullopt;
  }
  return answers;
}

// The probes' answers of this program run by systemd-run in a transient unit with the
// `properties` of the service; nullopt (with `error`) when the unit did not run it through.
std::optional<std::vector<ProbeAnswer>> ProbeInSandbox(const std::map<std::string, std::string>& properties,
                                                       const std::vector<std::string>& arguments, std::string& error) {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) {
    error = "this program's path is unknown: " + failed.message();
    return std::nullopt;
  }
  std::vector<std::string> argv = {"systemd-run", "--quiet", "--wait", "--pipe", "--collect", "--service-type=exec"};
  for (const char* name : kSandboxProperties) {
    const auto property = properties.find(name);
    if (property != properties.end() && !property->second.empty()) {
      argv.insert(argv.end(), {"-p", std::string(name) + "=" + property->second});
    }
  }
  argv.insert(argv.end(), {"--", program.string(), std::string(kAccessProbeWord)});
  for (const std::string& argument : arguments) argv.push_back(argument);
  const std::optional<CommandOutput> ran = RunCommand(argv);
  if (!ran) {
    error = "systemd-run cannot be started";
    return std::nullopt;
  }
  std::vector<ProbeAnswer> answers = AccessProbeAnswers(ran->output);
  if (answers.empty()) {
    const std::string said = FirstLine(ran->output);
    error = fmt::format("systemd-run exit status {}{}", ran->status, said.empty() ? "" : ": " + said);
    return std::nullopt;
  }
  return answers;
}

// The paths of ReadWritePaths that are missing and lack the "-" that lets the unit start then:
// systemd fails such a unit before the program starts (226/NAMESPACE).
std::vector<std::string> MissingRequiredPaths(const std::string& read_write_paths) {
  std::vector<std::string> missing;
  std::istringstream paths(read_write_paths);
  for (std::string path; paths >> path;) {
    std::error_code ignored;
    if (!path.starts_with('-') && !std::filesystem::exists(path, ignored)) missing.push_back(path);
  }
  return missing;
}

const char* Verb(Access access) {
  switch (access) {
    case Access::kRead: return "read";
    case Access::kAppend: return "append to";
    case Access::kReadWrite: return "read and replace";
    case Access::kNewFile: return "create files in";
  }
  return "";
}

// The command that lets `account` use `probe`'s path as the run does.
std::string AccountFix(const AccessProbe& probe, const Account& account) {
  const std::string path = platform::PathText(probe.path);
  std::error_code ignored;
  switch (probe.access) {
    case Access::kRead:
      return fmt::format("chown root:{} {} && chmod 0640 {}", account.group, path, path);
    case Access::kAppend:
    case Access::kReadWrite:
      return fmt::format("chown {}:{} {}", account.name, account.group, path);
    case Access::kNewFile:
      if (!std::filesystem::exists(probe.path, ignored)) {
        // The station reads its folder under an account of its own; the job's folders are the job's.
        return fmt::format("install -d -o {} -g {} -m {} {}", account.name, account.group,
                           probe.what == "station folder" ? "0755" : "0750", path);
      }
      return fmt::format("setfacl -m u:{}:rwx {}", account.name, path);
  }
  return "";
}

std::string Item(const AccessProbe& probe) { return probe.what + " " + platform::PathText(probe.path); }

// The answer to the probe of `what` and `path` among `answers`, if it is there.
const ProbeAnswer* AnswerTo(const std::vector<ProbeAnswer>& answers, const AccessProbe& probe) {
  for (const ProbeAnswer& answer : answers) {
    if (answer.probe.what == probe.what && answer.probe.path == probe.path) return &answer;
  }
  return nullptr;
}

// The run's files and folders as `account` and, with `properties`, inside `unit`'s sandbox, each
// probing process reading the settings at `location` itself.
void TryRunFiles(ServiceView& view, const SettingsLocation& location, const std::filesystem::path& working_directory,
                 const std::optional<Account>& account, const std::string& unit,
                 const std::map<std::string, std::string>* properties) {
  const std::vector<std::string> arguments = AccessProbeArguments(location, working_directory);
  std::vector<ProbeAnswer> as_account;
  if (account) {
    std::string error;
    if (auto answers = ProbeAsAccount(*account, arguments, error)) {
      as_account = std::move(*answers);
      view.tried_as_account = true;
    } else {
      view.lines.push_back({Mark::kWarn, "service account " + account->name, "not tried: " + error});
    }
  }
  std::vector<ProbeAnswer> in_sandbox;
  bool sandboxed = false;
  if (properties != nullptr) {
    std::string error;
    if (auto answers = ProbeInSandbox(*properties, arguments, error)) {
      in_sandbox = std::move(*answers);
      sandboxed = true;
    } else {
      const auto paths = properties->find("ReadWritePaths");
      const std::vector<std::string> missing =
          MissingRequiredPaths(paths == properties->end() ? "" : paths->second);
      std::string detail = "its sandbox cannot be set up (" + error + ")";
      for (const std::string& path : missing) {
        detail += fmt::format("; ReadWritePaths names {}, which is missing, without the \"-\" that lets the unit "
                              "start all the same: systemd fails it before the run starts (226/NAMESPACE), and "
                              "the run can say nothing; write it -{} (systemctl edit {})",
                              path, path, unit);
      }
      view.lines.push_back({Mark::kFail, "service " + unit, detail});
    }
  }
  // Each probe once, in the order the account's process answered them, then the sandbox's others.
  std::vector<ProbeAnswer> probes;
  for (const auto* answers : {&as_account, &in_sandbox}) {
    for (const ProbeAnswer& answer : *answers) {
      if (AnswerTo(probes, answer.probe) == nullptr) probes.push_back({answer.probe, ""});
    }
  }
  int usable = 0;
  for (const auto& [probe, unused] : probes) {
    const ProbeAnswer* mine = AnswerTo(as_account, probe);
    const ProbeAnswer* sandbox = AnswerTo(in_sandbox, probe);
    if (mine != nullptr && !mine->reason.empty()) {
      view.lines.push_back({Mark::kFail, Item(probe),
                            fmt::format("the service's account {} cannot {} it: {}; as root: {}", account->name,
                                        Verb(probe.access), mine->reason, AccountFix(probe, *account))});
    } else if (sandbox != nullptr && !sandbox->reason.empty()) {
      const std::filesystem::path folder = probe.access == Access::kNewFile ? probe.path : probe.path.parent_path();
      view.lines.push_back(
          {Mark::kFail, Item(probe),
           fmt::format("{}'s sandbox does not let the run {} it: {}; let it with `systemctl edit {}`, adding "
                       "[Service] ReadWritePaths=-{} (the \"-\": a missing folder is then the run's to report)",
                       unit, Verb(probe.access), sandbox->reason, unit, platform::PathText(folder))});
    } else {
      ++usable;
    }
  }
  if (!probes.empty() && usable == static_cast<int>(probes.size()) && (view.tried_as_account || sandboxed)) {
    view.lines.push_back({Mark::kOk, "service " + unit,
                          fmt::format("{}{}{}: the run can use each of its {} files and folders",
                                      view.tried_as_account ? "as " + account->name : std::string(),
                                      view.tried_as_account && sandboxed ? ", " : "",
                                      sandboxed ? "inside its sandbox" : "", probes.size())});
  }
}

// The account a run by another scheduler has: the working folder's owner, when not root.
std::optional<Account> FolderOwner(const std::filesystem::path& working_directory) {
  const std::string owner = platform::OtherOwner(working_directory);
  if (owner.empty() || owner == "root") return std::nullopt;
  return AccountNamed(owner, "");
}

}  // namespace

ServiceView CheckServiceView(const SettingsLocation& location, const std::filesystem::path& working_directory) {
  ServiceView view;
  // Inside a unit (the service itself, or check started as one) the items see what it sees.
  if (std::getenv("INVOCATION_ID") != nullptr) return view;
  const bool root = platform::RunsAsSuperuser();
  // Run as root in a folder of another account's, the rest of the check reads as that account.
  const std::optional<Account> owner = root ? FolderOwner(working_directory) : std::nullopt;
  if (owner) view.account = owner->name;
  std::error_code ignored;
  if (!std::filesystem::exists("/run/systemd/system", ignored)) {
    view.lines.push_back({Mark::kWarn, "service",
                          "systemd is not running here: whether a service's sandbox lets the run write its folders "
                          "is not checked"});
    if (root) TryRunFiles(view, location, working_directory, owner, "", nullptr);
    return view;
  }
  const std::string unit = ServiceUnitFor(working_directory);
  std::vector<std::string> names = {"LoadState", "ExecStart"};
  names.insert(names.end(), std::begin(kSandboxProperties), std::end(kSandboxProperties));
  const std::map<std::string, std::string> properties = UnitProperties(unit, names);
  const auto property = [&](const char* name) {
    const auto found = properties.find(name);
    return found == properties.end() ? std::string() : found->second;
  };
  if (property("LoadState") != "loaded") {
    view.lines.push_back({Mark::kWarn, "service " + unit,
                          fmt::format("not on this host ({}): the account and sandbox a scheduler gives the run are "
                                      "not checked",
                                      property("LoadState").empty() ? "systemctl cannot tell" : property("LoadState"))});
    if (root) TryRunFiles(view, location, working_directory, owner, "", nullptr);
    return view;
  }
  std::string unit_folder = property("WorkingDirectory");
  if (unit_folder.starts_with('-') || unit_folder.starts_with('!')) unit_folder.erase(0, 1);
  if (!SamePath(unit_folder, working_directory)) {
    view.lines.push_back({Mark::kWarn, "service " + unit,
                          fmt::format("it runs in {}, not in this folder: its account and sandbox are not checked "
                                      "here; run check there",
                                      unit_folder)});
    return view;
  }
  // The settings file the service is given, against the one this check reads.
  const std::string timer = unit.substr(0, unit.size() - std::string_view(".service").size()) + ".timer";
  const std::optional<CommandOutput> enabled = RunCommand({"systemctl", "is-enabled", timer});
  const bool scheduled = enabled && FirstLine(enabled->output) == "enabled";
  const std::string config = ConfigOf(property("ExecStart"));
  if (!config.empty() && !(location.found && SamePath(config, location.file))) {
    const std::string detail =
        fmt::format("{} reads {}; this check read {}: check with --config {}", unit, config,
                    location.found ? platform::PathText(location.file) : "none", config);
    view.lines.push_back({scheduled ? Mark::kFail : Mark::kWarn, "service settings",
                          detail + (scheduled ? "" : " (its timer " + timer + " is not enabled)")});
  } else if (!config.empty()) {
    view.lines.push_back({Mark::kOk, "service settings",
                          fmt::format("{} reads this file{}", unit, scheduled ? "; its timer " + timer + " is enabled"
                                                                              : "; its timer " + timer + " is not enabled yet")});
  }
  // The alert on a missed working day dates each day's run by [calendar] run_time: the timer's,
  // compared once the settings are read.
  view.timer = timer;
  view.timer_time = TimerTimeOfDay(UnitProperties(timer, {"TimersCalendar"})["TimersCalendar"]);
  if (!root) {
    view.lines.push_back({Mark::kWarn, "service " + unit,
                          "its account and sandbox are tried by check run as root only (in this folder, as root): "
                          "not checked"});
    return view;
  }
  const std::optional<Account> service_account =
      AccountNamed(property("User").empty() ? "root" : property("User"), property("Group"));
  if (service_account && service_account->name != "root") view.account = service_account->name;
  TryRunFiles(view, location, working_directory, service_account, unit, &properties);
  return view;
}

}  // namespace app
