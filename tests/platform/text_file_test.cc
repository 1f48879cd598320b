/*
 * Tests the run's text files: CRLF lines appended only to files that exist, raw appends that
 * create a file, a first line read without its line end, and whole-file replacement through a
 * temporary file that Commit renames over the target. Each operation is also run against folders,
 * FIFOs and devices, which must fail naming the path, without blocking and without being changed.
 * Failures are turned into text by FailureText and compared with the expected message. Replacement
 * tests list the folder to prove no temporary file is left, and they collect folder sync warnings
 * through FolderSyncWarnings. Platform blocks cover an unreadable drop folder on POSIX and a
 * reader holding the target open on Windows.
 */
#include "platform/text_file.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/temporary_file.h"
#include "support/caught_failure.h"
#include "support/file_bytes.h"
#include "support/file_owner.h"
#include "support/temp_folder.h"

namespace platform {
namespace {

using test_support::FailureText;
using test_support::FileBytes;

// Substring test, used where a message also holds system wording that may vary.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Names in listing order, unsorted; tests compare the vector only when a single name is expected,
// or check only its size.
std::vector<std::string> FileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(PathText(entry.path().filename()));
  }
  return names;
}

// Each call adds the line and then CRLF, so the empty line adds a bare CRLF and the file ends with
// two line ends.
TEST(AppendLine, AddsTheLineWithCrLfToAnExistingFile) {
  test_support::TempFolder folder;
  const auto path = folder / "When.txt";
  WriteBytes(path, "01.03.2010 9:5:3:7\r\n");
  AppendLine(path, "01.03.2010 9:6:0:12");
  AppendLine(path, "");
  EXPECT_EQ(FileBytes(path), "01.03.2010 9:5:3:7\r\n01.03.2010 9:6:0:12\r\n\r\n");
}

TEST(AppendLine, MissingFileIsNotCreated) {
  test_support::TempFolder folder;
  const auto path = folder / "When.txt";
  // The message is exactly the path followed by ": File not found", and the file must still be
  // absent afterwards.
  EXPECT_EQ(FailureText([&] { AppendLine(path, "line"); }), PathText(path) + ": File not found");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AppendCreating, CreatesAMissingFileAndAppendsBytesAsTheyAre) {
  test_support::TempFolder folder;
  const auto path = folder / "run.log";
  // Unlike AppendLine, no line end is added. Aiming the call at the folder itself fails with
  // "cannot open" and the folder's path.
  AppendCreating(path, "a\n");
  AppendCreating(path, "b\r\n");
  EXPECT_EQ(FileBytes(path), "a\nb\r\n");
  const std::string error = FailureText([&] { AppendCreating(folder.path(), "x"); });
  EXPECT_TRUE(Contains(error, "cannot open " + PathText(folder.path()) + ":")) << error;
}

TEST(AppendLine, OtherErrorsNameThePath) {
  test_support::TempFolder folder;
  const auto path = folder / "When.txt";
  // A folder at the file's name must be reported as such, with the path in the message.
  std::filesystem::create_directory(path);
  const std::string error = FailureText([&] { AppendLine(path, "line"); });
  EXPECT_TRUE(Contains(error, path.string()) && Contains(error, "a folder, not a regular file")) << error;
}

TEST(ReadFirstLine, StripsAnyLineEnd) {
  struct Case {
    std::string content;
    std::string expected;
  };
  const std::string long_line(4096, 'x');  // one full read buffer
  // CRLF, LF and a lone CR each end the line. Content with no line end is returned whole, an empty
  // file gives an empty line, and a leading CRLF gives an empty first line. Non-ASCII bytes come
  // back unchanged. The last two cases put the line end right after the full buffer and run the
  // line past it, so the reading must carry on across reads.
  const Case cases[] = {
      {"1\r\n2\r\n", "1"},
      {"1\n2\n", "1"},
      {"1\r2", "1"},
      {"Started", "Started"},
      {"", ""},
      {"\r\nsecond", ""},
      {"\xD2\xE5\xEB\r\n", "\xD2\xE5\xEB"},
      {long_line + "\r\nsecond", long_line},
      {long_line + "yz", long_line + "yz"},
  };
  test_support::TempFolder folder;
  const auto path = folder / "Flag.txt";
  for (const auto& c : cases) {
    WriteBytes(path, c.content);
    // Only the first 20 bytes go into a failure message, which keeps the long-line cases readable.
    EXPECT_EQ(ReadFirstLine(path), c.expected) << c.content.substr(0, 20);
  }
}

TEST(ReadFirstLine, MissingFileFails) {
  test_support::TempFolder folder;
  EXPECT_EQ(FailureText([&] { ReadFirstLine(folder / "Flag.txt"); }), PathText(folder / "Flag.txt") + ": File not found");
}

// A node at a run file's name that is no regular file, kept as the test found it.
struct Node {
  // Used in SCOPED_TRACE to tell the nodes apart.
  const char* description;
  std::filesystem::path path;
  // The words every action except ReplaceWithLine must put after the path.
  const char* said;
};

// What the run's files may meet at their names: a folder and, on POSIX, a FIFO (held open by the
// test: a fault fails the test rather than hang it) and a character device made in `folder` (root
// alone may make one; it has the null device's numbers).
std::vector<Node> NodesThatAreNoRegularFiles(const std::filesystem::path& folder,
                                             [[maybe_unused]] test_support::HeldFifo& fifo) {
  std::vector<Node> nodes;
  // The folder is the one node that every platform gets.
  std::filesystem::create_directory(folder / "folder");
  nodes.push_back({"a folder", folder / "folder", "a folder, not a regular file"});
#ifndef _WIN32
  // The FIFO is listed only when HeldFifo could make it; the bytes it starts with must still be in
  // it at the end.
  if (fifo.Make(folder / "fifo", "1\r\n")) nodes.push_back({"a FIFO", folder / "fifo", "a FIFO, not a regular file"});
  // The device is listed only when running as root and mknod succeeds; otherwise the list has
  // fewer nodes.
  if (geteuid() == 0 && mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    nodes.push_back({"a character device", folder / "null", "a character device, not a regular file"});
  }
#endif
  return nodes;
}

// When.txt, Flag.txt and the day record are opened without blocking and only as regular files:
// anything else fails naming the file and what it is, and stays as it was.
TEST(RunTextFiles, ANodeThatIsNoRegularFileFailsNamingItWithoutBlocking) {
  test_support::TempFolder folder;
  test_support::HeldFifo fifo;
  const struct {
    const char* action;
    std::function<void(const std::filesystem::path&)> act;
  } actions[] = {
      {"AppendLine", [](const std::filesystem::path& path) { AppendLine(path, "line"); }},
      {"OpenForAppending", [](const std::filesystem::path& path) { OpenForAppending(path); }},
      {"ReadFirstLine", [](const std::filesystem::path& path) { ReadFirstLine(path); }},
      {"OpenForReading",
       [](const std::filesystem::path& path) {
         // A stream that came back is closed, so no handle is left open on the node.
         if (std::FILE* stream = OpenForReading(path)) std::fclose(stream);
       }},
      {"ReplaceWithLine", [](const std::filesystem::path& path) { ReplaceWithLine(path, "1"); }},
      {"RequireRegularFile", [](const std::filesystem::path& path) { RequireRegularFile(path); }},
      {"RequireRegularFileOrNone", [](const std::filesystem::path& path) { RequireRegularFileOrNone(path); }},
  };
  for (const Node& node : NodesThatAreNoRegularFiles(folder.path(), fifo)) {
    for (const auto& action : actions) {
      SCOPED_TRACE(std::string(node.description) + ", " + action.action);
      const std::string error = FailureText([&] { action.act(node.path); });
      // The replacement finds it when it is about to rename, and says so in its own words.
      const bool replacing = std::string_view(action.action) == "ReplaceWithLine";
      // ReplaceWithLine says "cannot replace <path>"; every other action says "<path>: " followed
      // by the node's `said` words.
      EXPECT_NE(error.find(replacing ? "cannot replace " + PathText(node.path) : PathText(node.path) + ": " + node.said),
                std::string::npos)
          << error;
    }
    std::error_code ignored;
    // symlink_status looks at the entry itself rather than through a link, and the error code
    // keeps it from throwing. The node must still not be a regular file, so no action replaced it.
    EXPECT_NE(std::filesystem::symlink_status(node.path, ignored).type(), std::filesystem::file_type::regular);
  }
  // Checked only when the FIFO was made: its bytes must be exactly the ones it started with.
  if (std::filesystem::is_fifo(folder / "fifo")) {
    EXPECT_EQ(fifo.Left(), "1\r\n") << "the FIFO was read or written";
  }
}

TEST(RunTextFiles, RequiredFilesMustBeThereOthersMayBeMissing) {
  test_support::TempFolder folder;
  const auto missing = folder / "Flag.txt";
  // RequireRegularFile rejects a missing file with the exact message, while
  // RequireRegularFileOrNone accepts it.
  EXPECT_EQ(FailureText([&] { RequireRegularFile(missing); }), PathText(missing) + ": File not found");
  EXPECT_NO_THROW(RequireRegularFileOrNone(missing));
  WriteBytes(missing, "0\r\n");
  EXPECT_NO_THROW(RequireRegularFile(missing));
  // OpenForReading returns null for a missing file instead of failing.
  EXPECT_EQ(OpenForReading(folder / "dailyfill.day"), nullptr);
}

TEST(ReplacingTextFile, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  test_support::TempFolder folder;
  const auto path = folder / "Station.txt";
  WriteBytes(path, "a much longer old content\r\nthat must vanish\r\n");
  {
    ReplacingTextFile file(path, TargetAccess::kReadableByAll);
    file.WriteLine("84951234567");
    file.WriteLine("");
    file.WriteLine("\xD2\xE5\xEB");

    // Until the commit, the target keeps its old content and the new one sits beside it.
    EXPECT_EQ(FileBytes(path), "a much longer old content\r\nthat must vanish\r\n");
    // Exactly two names, the target and one temporary file, and the temporary must not end in
    // ".txt".
    const auto names = FileNames(folder.path());
    ASSERT_EQ(names.size(), 2u);
    for (const auto& name : names) {
      if (name != "Station.txt") {
        EXPECT_FALSE(name.ends_with(".txt")) << name;
      }
    }

    file.Commit();
  }
  // After Commit and the destructor, the target holds the three lines, each ending in CRLF, and it
  // is the only name left.
  EXPECT_EQ(FileBytes(path), "84951234567\r\n\r\n\xD2\xE5\xEB\r\n");
  EXPECT_EQ(FileNames(folder.path()), std::vector<std::string>{"Station.txt"});
}

TEST(ReplacingTextFile, CreatesAMissingTarget) {
  test_support::TempFolder folder;
  // A missing target is created holding one CRLF line, and no temporary file remains.
  ReplaceWithLine(folder / "Flag.txt", "Started");
  EXPECT_EQ(FileBytes(folder / "Flag.txt"), "Started\r\n");
  EXPECT_EQ(FileNames(folder.path()), std::vector<std::string>{"Flag.txt"});
}

TEST(ReplacingTextFile, AbandonedWriteKeepsTheOldFile) {
  test_support::TempFolder folder;
  const auto path = folder / "Station.txt";
  WriteBytes(path, "old\r\n");
  // Both an unflushed and a flushed write end without Commit; either way the destructor removes
  // the temporary file and the target keeps its old content.
  for (bool flushed : {false, true}) {
    {
      ReplacingTextFile file(path, TargetAccess::kReadableByAll);
      file.WriteLine("new");
      if (flushed) file.Flush();  // on disk under the temporary name, never renamed
    }
    EXPECT_EQ(FileBytes(path), "old\r\n");
    EXPECT_EQ(FileNames(folder.path()), std::vector<std::string>{"Station.txt"});
  }
}

TEST(ReplacingTextFile, MissingFolderFailsNamingTheTarget) {
  test_support::TempFolder folder;
  const auto path = folder / "absent" / "Station.txt";
  // The constructor already fails when the folder is missing, so no line is ever written.
  const std::string error = FailureText([&] { ReplacingTextFile file(path, TargetAccess::kReadableByAll); });
#ifdef _WIN32
  const std::string reason = "";  // the system's words, which differ between versions and wine
#else
  const std::string reason = "No such file or directory";
#endif
  const std::string named = "cannot write " + path.string() + ": ";
  // The message must start with "cannot write <path>: " and go on past it; on POSIX it must also
  // hold the system's text for a missing entry.
  EXPECT_TRUE(error.starts_with(named) && error.size() > named.size() && Contains(error, reason)) << error;
}

TEST(ReplacingTextFile, TargetThatCannotBeReplacedFailsBeforeTheRenameAndCleansUp) {
  test_support::TempFolder folder;
  const auto target = folder / "15122026083000.txt";
  // A folder with an entry in it cannot be renamed over. A read-only file can be replaced on
  // POSIX, where the folder's permissions decide, but not on Windows.
  const struct {
    const char* description;
    bool folder_there;
    bool read_only;
    bool replaceable;
  } cases[] = {
      {"a folder at the name", true, false, false},
      // Windows renames over no read-only file; on POSIX the folder's permissions decide.
      {"a read-only file", false, true, test_support::HasModes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Making "inside" makes the folder non-empty.
    if (c.folder_there) std::filesystem::create_directories(target / "inside");
    if (c.read_only) {
      WriteBytes(target, "old\r\n");
      std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    }
    {
      ReplacingTextFile file(target, TargetAccess::kReadableByAll);
      file.WriteLine("79161234567");
      // When the target can be replaced, Flush and Commit go through and the target takes the new
      // line. Otherwise Flush itself throws "cannot replace", before any rename.
      if (c.replaceable) {
        file.Flush();
        file.Commit();
      } else {
        const std::string error = FailureText([&] { file.Flush(); });
        EXPECT_NE(error.find("cannot replace " + PathText(target)), std::string::npos) << error;
      }
    }
    // After success or failure, only the target's name is left, so the temporary file was removed
    // either way.
    EXPECT_EQ(FileNames(folder.path()), std::vector<std::string>{"15122026083000.txt"});
    if (c.folder_there) {
      EXPECT_TRUE(std::filesystem::is_directory(target));
    }
    if (c.read_only) {
      EXPECT_EQ(FileBytes(target), c.replaceable ? "79161234567\r\n" : "old\r\n");
    }
    std::error_code ignored;
    // Owner permissions are restored first so that remove_all can delete a read-only file. The
    // ignored error code covers a target that has already gone.
    std::filesystem::permissions(target, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(target);
  }
}

TEST(ReplaceWithBytes, WritesTheBytesAsTheyAreReadableByAll) {
  test_support::TempFolder folder;
  const auto path = folder / "dailyfill.prom";
  WriteBytes(path, "old\r\n");
  // The bytes go in unchanged, with no CRLF added, and no temporary file remains.
  ReplaceWithBytes(path, "a 1\nb 2\n");
  EXPECT_EQ(FileBytes(path), "a 1\nb 2\n");
  EXPECT_EQ(FileNames(folder.path()), std::vector<std::string>{"dailyfill.prom"});
}

// A replacement is put on disk with its folder; a folder that takes no sync is warned of once.
TEST(ReplaceWithBytes, AFolderThatTakesItsSyncIsNotWarnedOf) {
  test_support::TempFolder folder;
  std::vector<std::string> warnings;
  // Warnings raised while `warn` exists go to the lambda; an ordinary folder must give none.
  const FolderSyncWarnings warn([&](const std::string& warning) { warnings.push_back(warning); });
  ReplaceWithBytes(folder / "dailyfill.prom", "a 1\n");
  ReplaceWithLine(folder / "Flag.txt", "1");
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

#ifndef _WIN32
// A folder this account may write to but not read (a drop folder) cannot be opened to be synced:
// the replacement stands, and the refusal is warned of once for the folder. As root, who reads
// any folder, a child process that runs as nobody does the writing.
TEST(ReplaceWithBytes, AFolderThatTakesNoSyncIsWarnedOfOnceAndTheFileReplaced) {
  test_support::TempFolder folder;
  const auto drop = folder / "drop";
  std::filesystem::create_directory(drop);
  const bool root = ::geteuid() == 0;
  // 0711 lets other accounts pass through the test folder without listing it.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
  // As root, drop is 0733, so nobody can write into it and pass through but not list it; for
  // another account, 0300 gives write and search without read.
  ASSERT_EQ(::chmod(drop.c_str(), root ? 0733 : 0300), 0);
  // The pipe carries the child's warnings to the parent.
  int said[2];
  ASSERT_EQ(::pipe(said), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(said[0]);
    // Exit status 2 if dropping to the other account fails, 3 if the pipe write was short, 4 if
    // anything threw, 0 on success.
    int status = 2;
    // setgid comes first because, once the user has changed, the process may no longer change its
    // group.
    if (!root || (::setgid(65534) == 0 && ::setuid(65534) == 0)) {
      try {
        std::string warnings;
        {
          const FolderSyncWarnings warn([&](const std::string& warning) { warnings += warning + "\n"; });
          ReplaceWithBytes(drop / "a.prom", "1\n");
          // a.prom is replaced twice and b.prom once, yet one warning is expected, because the
          // refusal is warned of once per folder.
          ReplaceWithBytes(drop / "a.prom", "2\n");
          ReplaceWithBytes(drop / "b.prom", "3\n");
        }
        status = ::write(said[1], warnings.data(), warnings.size()) == static_cast<ssize_t>(warnings.size()) ? 0 : 3;
      } catch (...) {
        status = 4;
      }
    }
    ::_exit(status);
  }
  ::close(said[1]);
  std::string warnings;
  char buffer[1024];
  // Reads until end of file, which comes when the child exits. The parent closed its own write end
  // above; without that, the read would never end.
  for (ssize_t count; (count = ::read(said[0], buffer, sizeof buffer)) > 0;) warnings.append(buffer, static_cast<std::size_t>(count));
  ::close(said[0]);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The one warning names the folder, the first file replaced in it and strerror(EACCES).
  EXPECT_EQ(warnings, "the folder " + PathText(drop) + " took no sync after a.prom was replaced in it (" +
                          std::strerror(EACCES) +
                          "): the file is in place, but a lost host may take the replacement back\n");
  ::chmod(drop.c_str(), 0700);
  // Read after the parent has given itself read access again; each file holds the last bytes
  // written to it.
  EXPECT_EQ(FileBytes(drop / "a.prom"), "2\n");
  EXPECT_EQ(FileBytes(drop / "b.prom"), "3\n");
}
#endif

#ifdef _WIN32
// A reader that shares no delete access holds a rename over its file off until it closes it.
TEST(ReplaceWithBytes, WaitsBrieflyForAReaderOfTheTarget) {
  test_support::TempFolder folder;
  const auto path = folder / "dailyfill.prom";
  WriteBytes(path, "old\n");
  // Sharing only reading, not deletion, is what holds a rename over this file off while the handle
  // is open.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // The handle is closed after 300 ms, and ReplaceWithBytes must wait for that and then succeed.
  std::thread closer([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(reader);
  });
  ReplaceWithBytes(path, "new\n");
  closer.join();
  EXPECT_EQ(FileBytes(path), "new\n");
}
#endif

}  // namespace
}  // namespace platform
