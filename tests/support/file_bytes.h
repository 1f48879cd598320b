#pragma once
// A file's whole content, byte for byte, for comparing what a run wrote.

#include <filesystem>
#include <string>

namespace test_support {

// The bytes of `file`; throws std::runtime_error naming it when it cannot be opened, so a test
// that expected the file fails saying which one is missing.
std::string FileBytes(const std::filesystem::path& file);

}  // namespace test_support
