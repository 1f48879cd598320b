/*
 * Ownership helpers that call POSIX directly. Failures come back as -1 or false, never as
 * exceptions, and HeldFifo keeps one descriptor from Make until it is destroyed.
 */
#include "support/file_owner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace test_support {

bool HasModes() { return true; }

long CurrentProcessId() { return static_cast<long>(::getpid()); }

// umask returns the mask it replaces, and the destructor puts that mask back.
ScopedUmask::ScopedUmask(unsigned mask) : previous_(::umask(static_cast<mode_t>(mask))) {}
ScopedUmask::~ScopedUmask() { ::umask(static_cast<mode_t>(previous_)); }

int ModeOf(const std::filesystem::path& file) {
  struct stat status {};
  // lstat describes a symbolic link itself, not its target; 07777 keeps the permission bits plus
  // the setuid, setgid and sticky bits.
  return ::lstat(file.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

long GroupOf(const std::filesystem::path& file) {
  struct stat status {};
  return ::lstat(file.c_str(), &status) == 0 ? static_cast<long>(status.st_gid) : -1;
}

bool SetGroup(const std::filesystem::path& file, long group) {
  return ::chown(file.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0;
}

long AnotherGroup(long group) {
  if (::geteuid() == 0) return group == 1 ? 2 : 1;  // root may give any group
  // The first getgroups call, with a count of zero, only sizes the list; the second call fills it.
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i) {
    if (static_cast<long>(groups[static_cast<std::size_t>(i)]) != group) return groups[static_cast<std::size_t>(i)];
  }
  return -1;
}

bool CreateFifo(const std::filesystem::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }

HeldFifo::~HeldFifo() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool HeldFifo::Make(const std::filesystem::path& at, const std::string& line) {
  if (!CreateFifo(at)) return false;
  // Opening read-write means open does not wait for another writer, and O_NONBLOCK makes Left
  // return empty rather than block on an empty FIFO.
  descriptor_ = ::open(at.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  return descriptor_ >= 0 && ::write(descriptor_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

std::string HeldFifo::Left() {
  char buffer[4096];
  const ssize_t count = descriptor_ >= 0 ? ::read(descriptor_, buffer, sizeof buffer) : -1;
  return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

}  // namespace test_support
