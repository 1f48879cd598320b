#include "support/temp_folder.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace test_support {

TempFolder::TempFolder() {
  // create_directory reports whether it made the folder, so a name taken meanwhile by another
  // test process is passed over.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path parent = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = parent / fmt::format("dailyfill-test-{:012x}", random() >> 16);
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
    if (error) throw std::runtime_error("cannot create a temporary folder: " + error.message());
  }
  throw std::runtime_error("cannot create a temporary folder: every name tried is taken");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
