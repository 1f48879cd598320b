#pragma once
// Under wine, the build machine's own name of a Windows file, for what wine hands over to the
// build machine's programs unchanged (ODBC drivers, Linux programs a test starts).

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// The Unix name of `file` ("/tmp/x" for "Z:\tmp\x"); nothing when the tests do not run under wine.
// Throws std::runtime_error naming the file when wine has no Unix name for it.
std::optional<std::string> WineUnixFileName(const std::filesystem::path& file);

}  // namespace test_support
