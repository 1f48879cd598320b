#include "platform/file_access.h"

#include <sys/stat.h>

#include <fmt/format.h>

namespace platform {

std::string OthersWhoMayRead(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return "";
  const bool group = (status.st_mode & S_IRGRP) != 0;
  const bool others = (status.st_mode & S_IROTH) != 0;
  if (!group && !others) return "";
  return fmt::format("{} (mode {:04o})", group && others ? "group and others" : group ? "group" : "others",
                     status.st_mode & 07777);
}

bool IsOnDriveLetter(const std::filesystem::path&) { return false; }

}  // namespace platform
