#include "platform/same_file.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <system_error>

#include "platform/system_file.h"

namespace platform {
namespace {

// `path` with the links and dots of its existing part resolved, as a name to compare.
std::filesystem::path::string_type Resolved(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) resolved = std::filesystem::absolute(path, error).lexically_normal();
  // "folder/" and "folder" are one folder.
  if (!resolved.has_filename()) resolved = resolved.parent_path();
  std::filesystem::path::string_type text = resolved.native();
  if (kNamesIgnoreCase) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](auto c) { return static_cast<decltype(c)>(std::towlower(static_cast<wint_t>(c))); });
  }
  return text;
}

}  // namespace

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::optional<FileIdentity> first = IdentityOf(a);
  const std::optional<FileIdentity> second = IdentityOf(b);
  if (first && second) return *first == *second;
  return Resolved(a) == Resolved(b);
}

}  // namespace platform
