// Where standard error goes: the journal is told by JOURNAL_STREAM naming stderr's device and inode.

#include "platform/terminal.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform {
namespace {

TEST(StandardErrorIsJournal, OnlyWhenJournalStreamNamesStandardError) {
  // fstat gives standard error's device and inode, which a matching JOURNAL_STREAM must name as
  // "device:inode".
  struct stat status {};
  ASSERT_EQ(fstat(STDERR_FILENO, &status), 0);
  const char* saved = std::getenv("JOURNAL_STREAM");
  // The current value is copied before the cases overwrite it and is restored at the end, so later
  // tests see the environment unchanged.
  const std::optional<std::string> kept = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  const std::string device = std::to_string(status.st_dev);
  // Both numbers must match: the right device with the next inode fails, and an empty or unset
  // variable never counts as the journal.
  const struct {
    std::optional<std::string> value;
    bool journal;
  } cases[] = {
      {device + ":" + std::to_string(status.st_ino), true},
      {device + ":" + std::to_string(status.st_ino + 1), false},  // another stream of the journal's
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    if (c.value) {
      setenv("JOURNAL_STREAM", c.value->c_str(), 1);
    } else {
      unsetenv("JOURNAL_STREAM");
    }
    EXPECT_EQ(StandardErrorIsJournal(), c.journal) << c.value.value_or("(unset)");
  }
  kept ? setenv("JOURNAL_STREAM", kept->c_str(), 1) : unsetenv("JOURNAL_STREAM");
}

}  // namespace
}  // namespace platform
#endif
