#include "support/child_process.h"

#include <windows.h>

#include <stdexcept>

#include "platform/path_text.h"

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

HANDLE InheritableFile(const std::filesystem::path& file) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + platform::PathText(file));
  return handle;
}

}  // namespace

struct ChildProcess::Handle {
  HANDLE process = nullptr;
  bool finished = false;
  int status = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& working_directory,
                           const std::filesystem::path& out_file, const std::filesystem::path& err_file)
    : handle_(std::make_unique<Handle>()) {
  std::wstring line;
  for (const auto& argument : command) {
    if (!line.empty()) line += L' ';
    line += Quoted(Wide(argument));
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
  CloseHandle(started.hThread);
  handle_->process = started.hProcess;
}

ChildProcess::~ChildProcess() {
  if (!handle_->finished) {
    TerminateProcess(handle_->process, 1);
    WaitForSingleObject(handle_->process, INFINITE);
  }
  CloseHandle(handle_->process);
}

bool ChildProcess::Running() {
  if (handle_->finished) return false;
  if (WaitForSingleObject(handle_->process, 0) == WAIT_TIMEOUT) return true;
  Wait();
  return false;
}

int ChildProcess::Wait() {
  if (!handle_->finished) {
    WaitForSingleObject(handle_->process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handle_->process, &code);
    handle_->finished = true;
    handle_->status = static_cast<int>(code);
  }
  return handle_->status;
}

}  // namespace test_support
