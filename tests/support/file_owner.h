#pragma once
// The POSIX file ownership a test sets up and reads back: the process's umask, a file's group,
// the process id. On Windows, where files carry an access list instead, HasModes() is false.

#include <filesystem>
#include <string>

namespace test_support {

// Whether files have POSIX modes and groups here.
bool HasModes();

long CurrentProcessId();

// Sets the process's umask for the scope's life.
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned previous_;
};

// The file's mode bits (07777) and group; -1 where there are none.
int ModeOf(const std::filesystem::path& file);
long GroupOf(const std::filesystem::path& file);
// Gives the file `group` (root may give any); false when it cannot.
bool SetGroup(const std::filesystem::path& file, long group);
// A group other than `group` that this process may give its files, or -1.
long AnotherGroup(long group);

// Creates a named pipe (FIFO) at `at`; false where the platform has none.
bool CreateFifo(const std::filesystem::path& at);

// A FIFO a test makes and holds open for reading and writing, with a line in it: an open or a read
// of it that would block finds a writer and the line instead, so that a fault fails the test
// rather than hang it.
class HeldFifo {
 public:
  HeldFifo() = default;
  ~HeldFifo();
  HeldFifo(const HeldFifo&) = delete;
  HeldFifo& operator=(const HeldFifo&) = delete;

  // Makes the FIFO at `at` and writes `line` into it; false where the platform has none.
  bool Make(const std::filesystem::path& at, const std::string& line);
  // What is in the FIFO now, read out: the line unless someone read it or wrote more.
  std::string Left();

 private:
  int descriptor_ = -1;
};

}  // namespace test_support
