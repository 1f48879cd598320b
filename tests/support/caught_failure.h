#pragma once
// The platform::Failure an action throws, for checking what the run would report. An action that
// returns normally fails the test at the caller's line; any other exception goes on to the test.

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <utility>

#include "platform/failure.h"

namespace test_support {

template <typename Action>
platform::Failure CaughtFailure(Action&& action, std::source_location where = std::source_location::current()) {
  try {
    action();
  } catch (const platform::Failure& failure) {
    return failure;
  }
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "the action did not fail";
  return platform::Failure("(no failure)");
}

// The failure's message.
template <typename Action>
std::string FailureText(Action&& action, std::source_location where = std::source_location::current()) {
  return CaughtFailure(std::forward<Action>(action), where).what();
}

}  // namespace test_support
