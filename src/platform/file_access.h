#pragma once
// Who besides a file's owner may read it: a settings file holding a password should be readable
// by the account that runs the job alone.

#include <filesystem>
#include <string>

namespace platform {

// Those other than the owner who may read `file` ("group and others (mode 0644)", "Users"), or ""
// when nobody else may or the file's access cannot be read. On POSIX the file's group is no other
// when it is the group of the account asking and the file belongs to root or that account, and,
// for root asking of a file of its own, when it is the group of `job_folder` (the working folder,
// whose group is the job's account's).
std::string OthersWhoMayRead(const std::filesystem::path& file, const std::filesystem::path& job_folder = {});

// Whether `folder` begins with a drive letter ("m:\..."), which a task running without a logged-on
// user may not have mapped; a UNC path ("\\host\share") or a folder of this host's own is fine.
bool IsOnDriveLetter(const std::filesystem::path& folder);

// Who checks a folder the job writes in, when it matters: "checked as root" for the superuser
// (the files a run as root creates are root's), "owned by alice, checked as bob" for another
// account than the folder's owner, or "" (and always on Windows, where access lists decide).
std::string CheckingAccountRemark(const std::filesystem::path& folder);

// The name of the account that owns `path` when that is not the account running this program
// ("dailyfill"), or "" (also when `path` is not there, and always on Windows, where access lists
// decide).
std::string OtherOwner(const std::filesystem::path& path);

// Whether this program runs as the superuser (root; never on Windows, where an administrator's
// files are not the trouble they are here).
bool RunsAsSuperuser();

}  // namespace platform
