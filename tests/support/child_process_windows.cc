#include "support/child_process.h"

#include <windows.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/path_text.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"
#include "support/wine_file_name.h"

namespace test_support {
namespace {

std::wstring Wide(const std::string& utf8) { return platform::PathFromUtf8(utf8).wstring(); }

// One argument as the C runtime's command line parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring CommandLine(const std::vector<std::string>& command) {
  std::wstring line;
  for (const auto& argument : command) {
    if (!line.empty()) line += L' ';
    line += Quoted(Wide(argument));
  }
  return line;
}

std::string UnixFileName(const std::filesystem::path& file) {
  auto name = WineUnixFileName(file.lexically_normal());
  if (!name) throw std::runtime_error("faketime needs wine: this is Windows itself");
  return *name;
}

// The command line that runs `command` under faketime from a Linux shell (the build machine's
// root is wine's drive Z:), with the folder through which the shell reports the end.
std::wstring FakeTimeCommandLine(std::vector<std::string> command, const std::string& fake_time,
                                 const std::filesystem::path& control, const std::filesystem::path& working_directory,
                                 const std::filesystem::path& out_file, const std::filesystem::path& err_file) {
  // wine takes a program named by its Unix name; one without a folder it searches for itself.
  const std::filesystem::path program = platform::PathFromUtf8(command.at(0));
  if (program.has_parent_path()) command[0] = UnixFileName(program);
  const auto script = platform::PathFromUtf8(DAILYFILL_SOURCE_DIR "/tests/support/under_faketime.sh");
  // Without its script the shell would end at once and report nothing: the test would wait forever.
  if (!std::filesystem::is_regular_file(script)) throw std::runtime_error(platform::PathText(script) + " is missing");
  command.insert(command.begin(), {UnixFileName(script), UnixFileName(control), UnixFileName(working_directory),
                                   UnixFileName(out_file), UnixFileName(err_file), fake_time});
  return L"Z:\\bin\\sh " + CommandLine(command);
}

HANDLE InheritableFile(const std::filesystem::path& file) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + platform::PathText(file));
  return handle;
}

}  // namespace

struct ChildProcess::Handle {
  // The program, when started directly.
  HANDLE process = nullptr;
  // Under faketime the program runs below a Linux shell, of which wine gives no handle: the shell
  // writes the exit status to control/status and ends the program when control/stop appears.
  std::unique_ptr<TempFolder> control;
  bool finished = false;
  int status = -1;

  std::filesystem::path ControlFile(const char* name) const { return control->path() / name; }
  bool Ended() {
    if (finished) return true;
    if (process != nullptr) {
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return false;
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      status = static_cast<int>(code);
    } else {
      if (!std::filesystem::exists(ControlFile("status"))) return false;
      status = std::stoi(FileBytes(ControlFile("status")));
    }
    finished = true;
    return true;
  }
};

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& working_directory,
                           const std::filesystem::path& out_file, const std::filesystem::path& err_file,
                           const std::string& fake_time)
    : handle_(std::make_unique<Handle>()) {
  std::wstring line;
  if (fake_time.empty()) {
    line = CommandLine(command);
  } else {
    handle_->control = std::make_unique<TempFolder>();
    line = FakeTimeCommandLine(command, fake_time, handle_->control->path(), working_directory, out_file, err_file);
  }
  HANDLE out = InheritableFile(out_file);
  HANDLE err = InheritableFile(err_file);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 working_directory.c_str(), &startup, &started);
  CloseHandle(out);
  CloseHandle(err);
  if (!ok) throw std::runtime_error("cannot start " + command.at(0));
  if (started.hThread != nullptr) CloseHandle(started.hThread);
  if (handle_->control == nullptr) {
    handle_->process = started.hProcess;
  } else if (started.hProcess != nullptr) {
    CloseHandle(started.hProcess);
  }
}

bool ChildProcess::CanFakeTime() { return WineUnixFileName(std::filesystem::temp_directory_path()).has_value(); }

ChildProcess::~ChildProcess() {
  if (!handle_->finished) {
    if (handle_->process != nullptr) {
      TerminateProcess(handle_->process, 1);
    } else {
      std::ofstream(handle_->ControlFile("stop")).close();
    }
    Wait();
  }
  if (handle_->process != nullptr) CloseHandle(handle_->process);
}

bool ChildProcess::Running() { return !handle_->Ended(); }

int ChildProcess::Wait() {
  while (!handle_->Ended()) {
    if (handle_->process != nullptr) {
      WaitForSingleObject(handle_->process, INFINITE);
    } else {
      Sleep(20);
    }
  }
  return handle_->status;
}

}  // namespace test_support
