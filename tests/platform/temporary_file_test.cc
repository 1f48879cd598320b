// Temporary files in a folder that other accounts may write to: created new under unguessable
// names, never through a link, with the right access, and cleaned up after runs that were killed.

#include "platform/temporary_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <system_error>

#include "platform/path_text.h"
#include "platform/text_file.h"
#include "support/file_bytes.h"
#include "support/file_owner.h"
#include "support/temp_folder.h"
#include "support/writing_process.h"

namespace platform {
namespace {

using test_support::FileBytes;

// Writes `bytes` unchanged in binary mode, creating or truncating the file. The unnamed stream
// closes at the end of the statement, so the bytes are on disk before the next line runs.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Collects the bare names of the entries directly in `folder` into a sorted set, so a test can
// compare a folder's whole content whatever order the listing gives.
std::set<std::string> FileNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(PathText(entry.path().filename()));
  return names;
}

// Plants `kind` at `at`: another account's trap for the job. False where the platform cannot.
enum class Planted { kLinkToVictim, kDanglingLink, kWorldWritableFile };
// Each case reports success only when its filesystem call set no error. The dangling link points
// at "nowhere" beside the victim, and ExpectUntouched later checks that this name was never
// created. A world-writable file gets perms::all, so it has mode 0777 where modes apply.
bool Plant(Planted kind, const std::filesystem::path& at, const std::filesystem::path& victim) {
  std::error_code error;
  switch (kind) {
    case Planted::kLinkToVictim:
      std::filesystem::create_symlink(victim, at, error);
      return !error;
    case Planted::kDanglingLink:
      std::filesystem::create_symlink(victim.parent_path() / "nowhere", at, error);
      return !error;
    case Planted::kWorldWritableFile:
      WriteBytes(at, "");
      std::filesystem::permissions(at, std::filesystem::perms::all, error);
      return !error;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

const char* Describe(Planted kind) {
  switch (kind) {
    case Planted::kLinkToVictim:
      return "a link to another file";
    case Planted::kDanglingLink:
      return "a link to no file";
    case Planted::kWorldWritableFile:
      return "an empty file anyone may write";
  }
  return "";
}

// What a planted thing must still be after the job has been near it.
void ExpectUntouched(Planted kind, const std::filesystem::path& at, const std::filesystem::path& victim) {
  // The victim must keep its content and "nowhere" must still not exist: either change would show
  // that the job opened or created a file through a link. A planted file must stay empty and,
  // where modes exist, keep all its permission bits. A planted link must still be a link.
  SCOPED_TRACE(Describe(kind));
  EXPECT_EQ(FileBytes(victim), "the victim's own content\n");
  EXPECT_FALSE(std::filesystem::exists(victim.parent_path() / "nowhere"));
  if (kind == Planted::kWorldWritableFile) {
    EXPECT_EQ(FileBytes(at), "");
    if (test_support::HasModes()) {
      EXPECT_EQ(test_support::ModeOf(at), 0777);
    }
  } else {
    EXPECT_TRUE(std::filesystem::is_symlink(at));
  }
}

// The three traps that the creation test and the replacement test each go through in turn.
constexpr Planted kPlantedKinds[] = {Planted::kLinkToVictim, Planted::kDanglingLink, Planted::kWorldWritableFile};

TEST(TemporaryFile, CreationRefusesAnythingPlantedAtItsName) {
  test_support::TempFolder folder;
  test_support::TempFolder elsewhere;
  const auto victim = elsewhere / "victim";
  // Nothing is ever made at `target`: CreateNamed is asked to create at the planted name, and the
  // last check confirms that the target did not appear either.
  const auto target = folder / "15122026083000.txt";
  for (Planted kind : kPlantedKinds) {
    // The victim is rewritten and the planted name removed on each pass, so every kind starts from
    // the same state even if an earlier kind left something behind.
    WriteBytes(victim, "the victim's own content\n");
    const auto at = folder / "planted.tmp";
    std::filesystem::remove(at);
    // A kind the platform cannot plant, such as a link without the needed privilege, is reported
    // as skipped instead of failing the test.
    if (!Plant(kind, at, victim)) {
      std::cout << "[ SKIPPED  ] " << Describe(kind) << ": this platform cannot plant it\n";
      continue;
    }
    {
      // The file has its own scope, so its destructor runs before the checks: the cleanup after a
      // refused creation must also leave the trap alone.
      TemporaryFile file;
      EXPECT_FALSE(file.CreateNamed(target, at, TargetAccess::kReadableByAll)) << Describe(kind);
    }
    ExpectUntouched(kind, at, victim);
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

TEST(TemporaryFile, ReplacingNeverWritesThroughATrapAtAPredictableName) {
  // Every name the job could be expected to use: the folder's, the target's with a suffix, the
  // process id's (the temporary name of earlier versions).
  test_support::TempFolder folder;
  test_support::TempFolder elsewhere;
  const auto victim = elsewhere / "victim";
  const long pid = test_support::CurrentProcessId();
  // Two targets cover both access choices, so a trap is tried against a readable-by-all
  // replacement and against one that keeps the target's access.
  const struct {
    const char* target;
    TargetAccess access;
  } targets[] = {{"15122026083000.txt", TargetAccess::kReadableByAll}, {"Flag.txt", TargetAccess::kKeepTargets}};
  for (const auto& t : targets) {
    for (Planted kind : kPlantedKinds) {
      SCOPED_TRACE(std::string(t.target) + ", " + Describe(kind));
      WriteBytes(victim, "the victim's own content\n");
      const auto target = folder / t.target;
      // An existing target makes the job replace the file rather than create it.
      WriteBytes(target, "old\r\n");
      const std::string predictable[] = {std::string(t.target) + "." + std::to_string(pid) + ".tmp",
                                         std::string(t.target) + ".tmp", std::string(t.target) + ".new"};
      bool planted = true;
      // Each predictable name gets the same kind of trap. The `&&` stops planting at the first
      // failure, and that pass is then skipped.
      for (const auto& name : predictable) planted = planted && Plant(kind, folder / name, victim);
      if (!planted) {
        std::cout << "[ SKIPPED  ] " << Describe(kind) << ": this platform cannot plant it\n";
        continue;
      }
      // The replacement must write under a name other than the trapped ones. After Commit the
      // target holds the one new CRLF line and is a regular file, not a link.
      ReplacingTextFile file(target, t.access);
      file.WriteLine("79161234567");
      file.Commit();

      EXPECT_EQ(FileBytes(target), "79161234567\r\n");
      EXPECT_FALSE(std::filesystem::is_symlink(target));
      for (const auto& name : predictable) ExpectUntouched(kind, folder / name, victim);
      // Once the traps are removed, the folder must hold only the target, so no temporary file was
      // left beside it.
      for (const auto& name : predictable) std::filesystem::remove(folder / name);
      EXPECT_EQ(FileNames(folder.path()), std::set<std::string>{t.target});
      std::filesystem::remove(target);
    }
  }
}

// Two files made for the same target must get different names. Both must be recognised by
// IsTemporaryFileName, neither may end in the target's ".txt", and neither may contain the process
// id, which another account could predict.
TEST(TemporaryFile, NamesAreFreshAndTheJobsOwn) {
  test_support::TempFolder folder;
  const auto target = folder / "15122026083000.txt";
  TemporaryFile first;
  TemporaryFile second;
  ASSERT_NO_THROW(first.Create(target, TargetAccess::kReadableByAll));
  ASSERT_NO_THROW(second.Create(target, TargetAccess::kReadableByAll));
  EXPECT_NE(first.name(), second.name());
  for (const TemporaryFile* file : {&first, &second}) {
    const std::string name = PathText(file->name().filename());
    EXPECT_TRUE(IsTemporaryFileName(file->name().filename())) << name;
    EXPECT_FALSE(name.ends_with(".txt")) << name;
    EXPECT_EQ(name.find(std::to_string(test_support::CurrentProcessId())), std::string::npos) << name;
  }
}

TEST(TemporaryFile, OnlyTheJobsOwnNamesAreRecognised) {
  // Exactly 32 lowercase hex digits: the part that recognised names carry between ".dailyfill-"
  // and ".tmp".
  const std::string digits = "0123456789abcdef0123456789abcdef";
  const struct {
    std::string name;
    bool ours;
  } cases[] = {
      {"15122026083000.txt.dailyfill-" + digits + ".tmp", true},
      {"Flag.txt.dailyfill-" + digits + ".tmp", true},
      {".dailyfill-" + digits + ".tmp", false},                          // no target
      {"Flag.txt.dailyfill-" + digits.substr(1) + ".tmp", false},        // a digit short
      {"Flag.txt.dailyfill-" + digits + "0.tmp", false},                 // a digit too many
      {"Flag.txt.dailyfill-0123456789ABCDEF0123456789abcdef.tmp", false},  // not the job's digits
      {"Flag.txt.dailyfill-" + digits + ".tmp.txt", false},
      {"15122026083000.txt.4242.tmp", false},  // earlier versions' names: no lock tells their state
      {"15122026083000.txt", false},
      {"notes.tmp", false},
  };
  // A name counts only when it has a non-empty target part, exactly these 32 lowercase digits and
  // ".tmp" at the very end. Each name goes through PathFromUtf8, so the check runs on the
  // platform's own path type.
  for (const auto& c : cases) EXPECT_EQ(IsTemporaryFileName(PathFromUtf8(c.name)), c.ours) << c.name;
}

TEST(TemporaryFile, CleanupRemovesKilledRunsFilesAndNothingElse) {
  test_support::TempFolder folder;
  test_support::TempFolder elsewhere;
  const auto victim = elsewhere / "victim";
  WriteBytes(victim, "the victim's own content\n");
  const std::string ours = ".dailyfill-0123456789abcdef0123456789abcdef.tmp";

  // The first writer's scope ends here, yet its file is asserted below to still exist, and it is
  // the one file the cleanup removes: it stands for what a killed run left.
  std::filesystem::path killed;
  {
    test_support::WritingProcess run(TEMPORARY_FILE_WRITER, folder / "15122026083000.txt");
    killed = run.file();
  }
  // `live` stays in scope through the cleanup, so its file must survive it; its name is the first
  // entry of the expected listing.
  test_support::WritingProcess live(TEMPORARY_FILE_WRITER, folder / "15122026090000.txt");

  // What the cleanup must leave: files that are not the job's, and things of the job's name that
  // are no regular file.
  enum class Kind { kFile, kFolder, kLink };
  const struct {
    std::string name;
    Kind kind;
  } others[] = {
      {"15122026083000.txt.4242.tmp", Kind::kFile},
      {"notes.tmp", Kind::kFile},
      {"15122026070000.txt", Kind::kFile},
      {"folder.txt" + ours, Kind::kFolder},
      {"link.txt" + ours, Kind::kLink},
  };
  std::set<std::string> expected{PathText(live.file().filename())};
  for (const auto& other : others) {
    const auto at = folder / PathFromUtf8(other.name);
    if (other.kind == Kind::kFolder) {
      std::filesystem::create_directory(at);
    } else if (other.kind == Kind::kLink) {
      std::error_code error;
      std::filesystem::create_symlink(victim, at, error);
      // Where links cannot be made, the link case is left out of the expected listing.
      if (error) continue;  // no links here
    } else {
      WriteBytes(at, "someone's\r\n");
    }
    expected.insert(other.name);
  }

  ASSERT_TRUE(std::filesystem::exists(killed));
  // Exactly one removal, the killed run's file. The folder and the link that carry the job's
  // suffix are not regular files, so they stay, and the victim behind the link is unchanged.
  EXPECT_EQ(RemoveLeftoverTemporaryFiles(folder.path()), 1);
  EXPECT_EQ(FileNames(folder.path()), expected);
  EXPECT_EQ(FileBytes(victim), "the victim's own content\n");
  // Its size, as Windows lets no one open a file its writer may still remove.
  EXPECT_EQ(std::filesystem::file_size(live.file()), 13u);
}

TEST(TemporaryFile, CleanupOfAMissingFolderRemovesNothing) {
  test_support::TempFolder folder;
  // A folder that does not exist counts as zero removals; an exception here would fail the test.
  EXPECT_EQ(RemoveLeftoverTemporaryFiles(folder / "absent"), 0);
}

TEST(TemporaryFile, ModesOfTheReplacingFile) {
  if (!test_support::HasModes()) {
    GTEST_SKIP() << "a Windows file keeps its access list through ReplaceFileW; wine keeps none to check";
  }
  test_support::TempFolder folder;
  const auto target = folder / "target";
  // A negative result means no second group is available, and the one case that needs it is
  // skipped.
  const long another_group = test_support::AnotherGroup(test_support::GroupOf(folder.path()));
  // A readable-by-all target always ends at 0644, whatever the umask or the old mode. A kept
  // target takes the old file's mode and group, and a new one gets 0644 even under a 077 umask.
  const struct {
    const char* description;
    TargetAccess access;
    int old_mode;  // -1: no file to replace
    bool other_group;
    unsigned umask;
    int expected_mode;
  } cases[] = {
      {"station file under a strict umask", TargetAccess::kReadableByAll, -1, false, 077, 0644},
      {"station file under an open umask", TargetAccess::kReadableByAll, -1, false, 0, 0644},
      {"station file over a private one", TargetAccess::kReadableByAll, 0600, false, 022, 0644},
      {"flag kept private", TargetAccess::kKeepTargets, 0600, false, 022, 0600},
      {"flag kept group-writable", TargetAccess::kKeepTargets, 0664, false, 077, 0664},
      {"flag kept with its group", TargetAccess::kKeepTargets, 0640, true, 022, 0640},
      {"new flag", TargetAccess::kKeepTargets, -1, false, 077, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    std::filesystem::remove(target);
    // A new file takes the folder's group, so that is the default expectation; only the
    // other-group case changes it.
    long expected_group = test_support::GroupOf(folder.path());
    if (c.old_mode >= 0) {
      WriteBytes(target, "old\r\n");
      std::filesystem::permissions(target, static_cast<std::filesystem::perms>(c.old_mode));
      if (c.other_group) {
        if (another_group < 0 || !test_support::SetGroup(target, another_group)) {
          std::cout << "[ SKIPPED  ] " << c.description << ": this account has no other group\n";
          continue;
        }
        expected_group = another_group;
      }
    }
    {
      // The umask applies only inside this scope, while the replacement is created and committed.
      const test_support::ScopedUmask umask(c.umask);
      ReplacingTextFile file(target, c.access);
      file.WriteLine("1");
      file.Commit();
    }
    EXPECT_EQ(test_support::ModeOf(target), c.expected_mode);
    EXPECT_EQ(test_support::GroupOf(target), expected_group);
    EXPECT_EQ(FileBytes(target), "1\r\n");
  }
}

}  // namespace
}  // namespace platform
