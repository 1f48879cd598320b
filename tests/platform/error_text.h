#pragma once
// The message an action fails with, for checking what the run would report.

#include <stdexcept>
#include <string>

namespace platform_test {

// The what() of the std::runtime_error `action` throws; "(no error)" if it returns normally.
template <typename Action>
std::string ErrorText(Action action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(no error)";
}

}  // namespace platform_test
