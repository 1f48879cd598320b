#include "platform/file_access.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace platform {

std::string OthersWhoMayRead(const std::filesystem::path& file, const std::filesystem::path& job_folder) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return "";
  // The group of the account that reads it may, when root or that account owns the file: the
  // package's root:dailyfill 0640 for the job's account dailyfill. Root asking of a file of its
  // own, the group of the job's folder may: the job's account's.
  struct stat folder {};
  const bool job_group = ::geteuid() == 0 && status.st_uid == 0 && !job_folder.empty() &&
                         ::stat(job_folder.c_str(), &folder) == 0 && folder.st_gid == status.st_gid;
  const bool own_group =
      (status.st_gid == ::getegid() && (status.st_uid == 0 || status.st_uid == ::geteuid())) || job_group;
  const bool group = (status.st_mode & S_IRGRP) != 0 && !own_group;
  const bool others = (status.st_mode & S_IROTH) != 0;
  if (!group && !others) return "";
  return fmt::format("{} (mode {:04o})", group && others ? "group and others" : group ? "group" : "others",
                     status.st_mode & 07777);
}

namespace {

std::string UserName(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry != nullptr ? entry->pw_name : fmt::format("user {}", user);
}

}  // namespace

std::string CheckingAccountRemark(const std::filesystem::path& folder) {
  const uid_t self = ::geteuid();
  if (self == 0) return "checked as root";
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || status.st_uid == self) return "";
  return fmt::format("owned by {}, checked as {}", UserName(status.st_uid), UserName(self));
}

std::string OtherOwner(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || status.st_uid == ::geteuid()) return "";
  return UserName(status.st_uid);
}

bool RunsAsSuperuser() { return ::geteuid() == 0; }

bool IsOnDriveLetter(const std::filesystem::path&) { return false; }

}  // namespace platform
