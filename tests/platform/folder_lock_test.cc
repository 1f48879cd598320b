#include "platform/folder_lock.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "error_text.h"
#include "platform/path_text.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace platform {
namespace {

using platform_test::ErrorText;

std::string HeldBySomeoneElse(const std::filesystem::path& folder) {
  return "another dailyfill run holds the folder " + platform::PathText(folder);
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
  test_support::TempFolder output;
  test_support::ChildProcess holder({FOLDER_LOCK_HOLDER, platform::PathText(folder.path())}, output.path(),
                                    output / "stdout.txt", output / "stderr.txt");
  for (int i = 0; i < 3000 && !std::filesystem::exists(folder / "held") && holder.Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(folder / "held")) << "the other process could not take the lock";
  EXPECT_EQ(ErrorText([&] { FolderLock lock(folder.path()); }), HeldBySomeoneElse(folder.path()));

  std::ofstream(folder / "release").put('1');
  EXPECT_EQ(holder.Wait(), 0);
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
