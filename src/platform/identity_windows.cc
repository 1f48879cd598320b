/*
 * Always refuses, naming the account; the process stays as it is.
 */
#include "platform/identity.h"

namespace platform {

std::string TakeIdentityOf(const std::string& account) {
  return "taking the identity of " + account + " is not done on Windows";
}

}  // namespace platform
