#pragma once
// The run's own files (When.txt, Flag.txt) fail with a message that names the file:
// "/work/Flag.txt: File not found".

#include <exception>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/path_text.h"

namespace run {

// Runs `action` on `file`; a failure inside it is thrown again with the file's name in front.
template <typename Action>
decltype(auto) OnFile(const std::filesystem::path& file, Action&& action) {
  try {
    return action();
  } catch (const std::exception& error) {
    throw std::runtime_error(fmt::format("{}: {}", platform::PathText(file), error.what()));
  }
}

}  // namespace run
