/*
 * Implements the Windows side of the file-access checks. OthersWhoMayRead reads the file's access
 * list and names the broad built-in groups granted read. The owner and superuser queries give
 * their empty or false answers, because access lists decide there.
 */
#include "platform/file_access.h"

#include <windows.h>

#include <aclapi.h>

#include <cwctype>

namespace platform {

std::string OthersWhoMayRead(const std::filesystem::path& file, const std::filesystem::path&) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return "";
  }
  std::string who;
  const auto add = [&who](const char* name) {
    // add skips a name already present, so several entries for one group list it once.
    if (who.find(name) == std::string::npos) who += who.empty() ? name : std::string(", ") + name;
  };
  // A null access list from a successful call grants everyone full access.
  if (dacl == nullptr) add("Everyone (no access list)");
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    // Only access-allowed entries count; deny entries and other types are passed over.
    if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) == 0) continue;
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    // The groups every account of the host or the domain belongs to.
    if (IsWellKnownSid(sid, WinWorldSid)) add("Everyone");
    if (IsWellKnownSid(sid, WinAuthenticatedUserSid)) add("Authenticated Users");
    if (IsWellKnownSid(sid, WinBuiltinUsersSid)) add("Users");
  }
  LocalFree(descriptor);
  return who;
}

std::string CheckingAccountRemark(const std::filesystem::path&) { return ""; }

std::string OtherOwner(const std::filesystem::path&) { return ""; }

bool RunsAsSuperuser() { return false; }

bool IsOnDriveLetter(const std::filesystem::path& folder) {
  const std::wstring root = folder.root_name().wstring();
  // The root name of "m:\data" is "m:", two characters with a letter first; for "\\host\share" it
  // is the whole host and share, and the test fails.
  return root.size() == 2 && root[1] == L':' && std::iswalpha(root[0]);
}

}  // namespace platform
