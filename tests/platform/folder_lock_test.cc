#include "platform/folder_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "error_text.h"
#include "support/temp_folder.h"

namespace platform {
namespace {

using platform_test::ErrorText;

std::string HeldBySomeoneElse(const std::filesystem::path& folder) {
  return "another dailyfill run holds the folder " + folder.string();
}

TEST(FolderLock, OnlyOneHolderAtATime) {
  test_support::TempFolder folder;
  auto first = std::make_unique<FolderLock>(folder.path());
  EXPECT_EQ(ErrorText([&] { FolderLock second(folder.path()); }), HeldBySomeoneElse(folder.path()));
  first.reset();
  EXPECT_NO_THROW(FolderLock again(folder.path()));
}

TEST(FolderLock, ConflictsWithAnotherProcess) {
  test_support::TempFolder folder;
  int locked[2];  // child to parent: the lock is taken
  int release[2];  // parent to child: let it go
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      FolderLock lock(folder.path());
      char byte = 'L';
      if (write(locked[1], &byte, 1) != 1) status = 1;
      if (read(release[0], &byte, 1) != 1) status = 1;
    } catch (...) {
      status = 2;
    }
    _exit(status);
  }
  close(locked[1]);
  close(release[0]);

  char byte = 0;
  ASSERT_EQ(read(locked[0], &byte, 1), 1) << "the child could not take the lock";
  EXPECT_EQ(ErrorText([&] { FolderLock lock(folder.path()); }), HeldBySomeoneElse(folder.path()));

  ASSERT_EQ(write(release[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(locked[0]);
  close(release[1]);

  EXPECT_NO_THROW(FolderLock lock(folder.path()));
}

TEST(FolderLock, MissingFolderNamesTheLockFile) {
  test_support::TempFolder folder;
  const auto absent = folder / "absent";
  const std::string error = ErrorText([&] { FolderLock lock(absent); });
  EXPECT_NE(error.find((absent / "dailyfill.lock").string()), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
