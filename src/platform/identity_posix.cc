#include "platform/identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

std::string TakeIdentityOf(const std::string& account) {
  const passwd* entry = ::getpwnam(account.c_str());
  if (entry == nullptr) return "there is no account " + account;
  const uid_t uid = entry->pw_uid;
  const gid_t gid = entry->pw_gid;
  const std::string home = entry->pw_dir;
  // The groups first, while this process may still set them; the user last, for good.
  if (::initgroups(account.c_str(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    return std::string("cannot take the identity of ") + account + ": " + std::strerror(errno);
  }
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("USER", account.c_str(), 1);
  ::setenv("LOGNAME", account.c_str(), 1);
  return "";
}

}  // namespace platform
