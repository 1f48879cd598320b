#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

struct ChildProcess::Handle {
  pid_t pid = -1;
  bool finished = false;
  int status = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& working_directory,
                           const std::filesystem::path& out_file, const std::filesystem::path& err_file,
                           const std::string& fake_time)
    : handle_(std::make_unique<Handle>()) {
  std::vector<std::string> args = command;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + command.at(0));
  if (pid == 0) {
    setpgid(0, 0);  // its own process group, so stopping it reaches whatever it started
    if (!fake_time.empty()) {
      // libfaketime preloaded as the faketime program does, the clock starting at `fake_time`.
      // Not through that program: killed, it leaves its semaphore in /dev/shm, and a later
      // process of the same number then fails to start ("sem_open: File exists").
      setenv("LD_PRELOAD", "/usr/$LIB/faketime/libfaketime.so.1", 1);
      setenv("FAKETIME", ("@" + fake_time).c_str(), 1);
    }
    if (chdir(working_directory.c_str()) != 0) _exit(126);
    if (freopen(out_file.c_str(), "w", stdout) == nullptr || freopen(err_file.c_str(), "w", stderr) == nullptr) {
      _exit(126);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  handle_->pid = pid;
}

bool ChildProcess::CanFakeTime() { return true; }

ChildProcess::~ChildProcess() {
  if (handle_->finished) return;
  kill(-handle_->pid, SIGTERM);
  waitpid(handle_->pid, nullptr, 0);
}

bool ChildProcess::Running() {
  if (handle_->finished) return false;
  int status = 0;
  if (waitpid(handle_->pid, &status, WNOHANG) != handle_->pid) return true;
  handle_->finished = true;
  handle_->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

int ChildProcess::Wait() {
  if (!handle_->finished) {
    int status = 0;
    waitpid(handle_->pid, &status, 0);
    handle_->finished = true;
    handle_->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return handle_->status;
}

}  // namespace test_support
