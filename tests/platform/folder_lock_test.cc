/*
 * Checks the per-folder lock that keeps two runs off the same folder. While one FolderLock lives,
 * any other attempt, in this process or another, is refused. The refusal names the holder's
 * process, host, start time and current activity. The holder line can also be read without taking
 * the lock, and a stale file left by a killed run blocks nothing. The cross-process case drives
 * the folder_lock_holder helper through its "held" and "release" marks. Lock files that are links
 * or pipes are refused, and a missing folder gives an error that names the lock file.
 */
#include "platform/folder_lock.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/folder_lock_record.h"
#include "platform/host.h"
#include "platform/path_text.h"
#include "support/caught_failure.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/file_owner.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {
namespace {

using test_support::FailureText;

// The opening of every refusal that is caused by a live holder, as opposed to a bad lock file.
std::string HeldBySomeoneElse(const std::filesystem::path& folder) {
  return "another dailyfill run holds the folder " + platform::PathText(folder);
}

// Windows locks are mandatory, and a read of the locked byte tells a held lock; wine does not
// enforce them, so there a held lock cannot be seen without taking it.
bool HeldLocksVisibleToReaders() {
#ifdef _WIN32
  // Finding wine_get_version in ntdll is taken as running under wine, where locked bytes can still
  // be read.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
#else
  return true;
#endif
}

TEST(FolderLock, OnlyOneHolderAtATimeAndTheRefusalNamesIt) {
  test_support::TempFolder folder;
  // The activity given here ends the holder line until SetActivity replaces it.
  auto first = std::make_unique<FolderLock>(folder.path(), "waiting for the control mark of 15.12.2026");
  // The start time after "since" cannot be predicted, so only the text up to it and the activity
  // at the end are checked.
  const std::string identity = "process " + std::to_string(CurrentProcessId()) + " on host " + HostName() + " since ";
  // A second lock in the same process is refused just like one from another run.
  std::string refusal = FailureText([&] { FolderLock second(folder.path()); });
  EXPECT_TRUE(refusal.starts_with(HeldBySomeoneElse(folder.path()) + " (" + identity)) << refusal;
  EXPECT_TRUE(refusal.ends_with(": waiting for the control mark of 15.12.2026)")) << refusal;

  first->SetActivity("filling");
  refusal = FailureText([&] { FolderLock second(folder.path()); });
  EXPECT_TRUE(refusal.ends_with(": filling)")) << refusal;

  // Destroying the holder releases the lock, so a new FolderLock succeeds.
  first.reset();
  EXPECT_NO_THROW(FolderLock again(folder.path()));
}

TEST(FolderLock, HolderIsReadWithoutTakingTheLock) {
  test_support::TempFolder folder;
  EXPECT_EQ(ReadFolderLockHolder(folder.path()), std::nullopt) << "no lock file yet";
  {
    FolderLock lock(folder.path(), "exporting");
    // Under wine, a held lock cannot be seen by a reader, so only the released and stale cases are
    // checked there.
    if (HeldLocksVisibleToReaders()) {
      const std::optional<std::string> holder = ReadFolderLockHolder(folder.path());
      ASSERT_TRUE(holder.has_value());
      EXPECT_TRUE(holder->starts_with("process " + std::to_string(CurrentProcessId()) + " on host ")) << *holder;
      EXPECT_TRUE(holder->ends_with(": exporting")) << *holder;
    }
  }
  EXPECT_EQ(ReadFolderLockHolder(folder.path()), std::nullopt) << "released";

  // A killed run leaves its line, but no lock: nobody holds the folder.
  std::ofstream(FolderLockFile(folder.path()), std::ios::binary)
      << FolderLockRecord("process 1 on host gone since 14.12.2026 06:00:00", "filling");
  // The record is present but its byte is not locked, so the reader reports no holder and a new
  // lock can be taken.
  EXPECT_EQ(ReadFolderLockHolder(folder.path()), std::nullopt);
  EXPECT_NO_THROW(FolderLock lock(folder.path()));
}

TEST(FolderLock, RecordKeepsTheLineBeforeTheLockedByte) {
  using namespace std::string_literals;
  struct Case {
    std::string activity;
    std::string line;
  };
  // 3000 characters exceed the room before the locked byte, so the line is cut to kFolderLockByte
  // - 1 characters.
  const std::string long_activity(3000, 'x');
  const Case cases[] = {
      {"filling", "holder: filling"},
      {"two\nlines\r\0and a NUL"s, "holder: two lines  and a NUL"},
      {long_activity, ("holder: " + long_activity).substr(0, kFolderLockByte - 1)},
  };
  for (const Case& c : cases) {
    const std::string record = FolderLockRecord("holder", c.activity);
    // The locked byte is in the file only where a reader needs to run into it.
    EXPECT_EQ(record.size(), kLocksBlockReaders ? static_cast<std::size_t>(kFolderLockByte) + 1 : c.line.size() + 1);
    EXPECT_EQ(FolderLockHolderFrom(record), c.line);
  }
}

TEST(FolderLock, ConflictsWithAnotherProcess) {
  test_support::TempFolder folder;
  test_support::TempFolder output;
  // FOLDER_LOCK_HOLDER is the helper program's path. Its output goes to a second temporary folder,
  // so the locked folder holds only the lock file and the marks.
  test_support::ChildProcess holder({FOLDER_LOCK_HOLDER, platform::PathText(folder.path())}, output.path(),
                                    output / "stdout.txt", output / "stderr.txt");
  // Waits up to 3000 × 10 ms, that is 30 s, for the "held" mark, and stops early if the helper
  // exits.
  for (int i = 0; i < 3000 && !std::filesystem::exists(folder / "held") && holder.Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(folder / "held")) << "the other process could not take the lock";
  const std::string refusal = FailureText([&] { FolderLock lock(folder.path()); });
  EXPECT_TRUE(refusal.starts_with(HeldBySomeoneElse(folder.path()) + " (process ")) << refusal;
  // The holder named must be the other process, not this one.
  EXPECT_EQ(refusal.find("process " + std::to_string(CurrentProcessId()) + " "), std::string::npos) << refusal;
  if (HeldLocksVisibleToReaders()) {
    const std::optional<std::string> holder_line = ReadFolderLockHolder(folder.path());
    ASSERT_TRUE(holder_line.has_value());
    // The parenthesis of the refusal holds exactly the line a reader sees.
    EXPECT_TRUE(refusal.ends_with(" (" + *holder_line + ")")) << refusal;
  }

  // The "release" mark ends the helper's wait. Exit code 0 shows it held the lock without error,
  // and the lock is free again once it exits.
  std::ofstream(folder / "release").put('1');
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_NO_THROW(FolderLock lock(folder.path()));
}

// Whatever another account plants at the lock file's name: the run refuses it, naming it, and
// writes nothing through it; check's read refuses it too, and never waits on a pipe.
TEST(FolderLock, RefusesAnythingButAPlainFileOfItsOwn) {
  enum class Planted { kLinkToVictim, kHardLinkOfVictim, kFifo };
  const struct {
    Planted kind;
    const char* description;
  } cases[] = {
      {Planted::kLinkToVictim, "a symbolic link to another file"},
      {Planted::kHardLinkOfVictim, "a second name of another file"},
      {Planted::kFifo, "a named pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Each case gets a fresh folder, so one case's plant cannot affect the next.
    test_support::TempFolder folder;
    const auto victim = folder / "victim";
    std::ofstream(victim, std::ios::binary) << "the victim's own content\n";
    const auto lock_file = FolderLockFile(folder.path());
    std::error_code error;
    bool planted = false;
    switch (c.kind) {
      case Planted::kLinkToVictim:
        std::filesystem::create_symlink(victim, lock_file, error);
        // Where a plant cannot be made, planted stays false and the case is reported as skipped
        // rather than failed.
        planted = !error;
        break;
      case Planted::kHardLinkOfVictim:
        std::filesystem::create_hard_link(victim, lock_file, error);
        planted = !error;
        break;
      case Planted::kFifo:
        planted = test_support::CreateFifo(lock_file);
        break;
    }
    if (!planted) {
      std::cout << "[ SKIPPED  ] " << c.description << ": this platform cannot plant it\n";
      continue;
    }

    const std::string refusal = FailureText([&] { FolderLock lock(folder.path()); });
    // The refusal names the lock file itself. The next check shows it is not mistaken for a lock
    // held by another run.
    EXPECT_NE(refusal.find(PathText(lock_file) + ": "), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("another dailyfill run"), std::string::npos) << refusal;
    const std::string read_refusal = FailureText([&] { ReadFolderLockHolder(folder.path()); });
    EXPECT_NE(read_refusal.find(PathText(lock_file) + ": "), std::string::npos) << read_refusal;

    // The victim's content, the link, the pipe and the link count are all unchanged, showing that
    // nothing was written or replaced through the plant.
    EXPECT_EQ(test_support::FileBytes(victim), "the victim's own content\n");
    EXPECT_EQ(std::filesystem::is_symlink(lock_file), c.kind == Planted::kLinkToVictim);
    // symlink_status looks at the name itself, not at what a link points to.
    EXPECT_EQ(std::filesystem::is_fifo(std::filesystem::symlink_status(lock_file)), c.kind == Planted::kFifo);
#ifndef _WIN32  // wine's file information counts one link for a file of two names
    EXPECT_EQ(std::filesystem::hard_link_count(victim), c.kind == Planted::kHardLinkOfVictim ? 2u : 1u);
#endif
  }
}

TEST(FolderLock, MissingFolderNamesTheLockFile) {
  test_support::TempFolder folder;
  const auto absent = folder / "absent";
  const std::string error = FailureText([&] { FolderLock lock(absent); });
  // The error names dailyfill.lock inside the absent folder and carries the system's own message.
  EXPECT_NE(error.find((absent / "dailyfill.lock").string()), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
