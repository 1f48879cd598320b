/*
 * Decides whether a command may run in a folder and builds the text of a refusal.
 * WorkingFolderRefusal first looks for the run log and the flag file, then, only for a command
 * that writes, asks whether the folder's lock file belongs to another account. RootRefusal
 * separately refuses a superuser in a folder that a non-root account owns. Each refusal ends with
 * HowToRun's advice, which names the packaged working folder when the settings file belongs to the
 * packaged layout, and otherwise the account when one is known.
 */
#include "app/working_folder.h"

#include <vector>

#include <fmt/format.h>

#include "app/packaged_layout.h"
#include "platform/file_access.h"
#include "platform/folder_lock_record.h"
#include "platform/path_text.h"
#include "run/unit1.h"

namespace app {
namespace {

bool There(const std::filesystem::path& path) {
  std::error_code ignored;
  // symlink_status does not follow a link, so a link whose target is gone still counts as there.
  return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::string HowToRun(const SettingsLocation& settings, const std::string& command, const std::string& account) {
  const std::optional<std::filesystem::path> folder =
      settings.found ? PackagedWorkingFolderFor(settings.file) : std::nullopt;
  // The packaged branch wins over any account, and an empty account falls back to
  // kPackagedAccount.
  if (folder) {
    const std::string who = account.empty() ? kPackagedAccount : account;
    return fmt::format("run it in the working folder as the account that runs the job: cd {} && runuser -u {} -- {}",
                       platform::PathText(*folder), who, command);
  }
  if (!account.empty()) {
    return fmt::format("run {} in the job's working folder (where its When.txt and Flag.txt are), as {}: runuser -u "
                       "{} -- {}",
                       command, account, account, command);
  }
  return fmt::format("run {} in the job's working folder (where its When.txt and Flag.txt are), as the account that "
                     "runs the job",
                     command);
}

std::optional<WorkingFolderRefused> WorkingFolderRefusal(const std::filesystem::path& folder,
                                                         const SettingsLocation& settings, const std::string& command,
                                                         WorkingFolderUse use) {
  const std::string name = platform::PathText(folder);
  std::vector<std::string> missing;
  // With needs_its_files false nothing is missing, so the check reduces to the lock test below.
  for (const char* file : {run::kRunLogName, run::kFlagFileName}) {
    if (use.needs_its_files && !There(folder / file)) missing.emplace_back(file);
  }
  if (!missing.empty()) {
    // Both missing gives "has no When.txt and no Flag.txt"; HowToRun gets no account here because
    // no owner is known yet.
    return WorkingFolderRefused{fmt::format("{} is no working folder: it has no {}; {}", name,
                                            missing.size() == 2 ? missing[0] + " and no " + missing[1] : missing[0],
                                            HowToRun(settings, command, "")),
                                true};
  }
  // A command that only reads never has its lock owner checked.
  if (!use.writes) return std::nullopt;
  const std::filesystem::path lock_file = platform::FolderLockFile(folder);
  // A non-empty owner means another account holds the lock; that account is passed on, so the
  // advice says "runuser -u <owner>".
  if (const std::string owner = platform::OtherOwner(lock_file); !owner.empty()) {
    return WorkingFolderRefused{fmt::format("the lock file {} belongs to {}, the account that runs the job here; {}",
                                            platform::PathText(lock_file), owner, HowToRun(settings, command, owner))};
  }
  return std::nullopt;
}

std::optional<WorkingFolderRefused> RootRefusal(const std::filesystem::path& folder, const SettingsLocation& settings,
                                                const std::string& command) {
  if (!platform::RunsAsSuperuser()) return std::nullopt;
  const std::string owner = platform::OtherOwner(folder);
  // A folder root owns, or one whose owner is not known, gives root no files it could shut out.
  if (owner.empty() || owner == "root") return std::nullopt;
  return WorkingFolderRefused{fmt::format("{} belongs to {}: run as root, {} would leave files of root's there that {} "
                                          "cannot replace; {}",
                                          platform::PathText(folder), owner, command, owner,
                                          HowToRun(settings, command, owner))};
}

}  // namespace app
