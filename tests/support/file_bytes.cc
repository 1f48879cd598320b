/*
 * Reads the whole file in binary mode into one string, so line endings come back exactly as they
 * were written.
 */
#include "support/file_bytes.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/path_text.h"

namespace test_support {

std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + platform::PathText(file));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_support
