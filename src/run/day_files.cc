/*
 * Checks the working folder before a day changes anything: its run log and flag file must be
 * regular files, and a probe file shows that the folder can take a day record.
 */
#include "run/day_files.h"

#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/temporary_file.h"
#include "run/run_settings.h"

namespace run {

void CheckDayFiles(const std::filesystem::path& working_directory) {
  platform::RequireRegularFile(working_directory / kRunLogName);
  platform::RequireRegularFile(working_directory / kFlagFileName);
  // A missing day record is accepted; a present one must be a regular file.
  platform::RequireRegularFileOrNone(working_directory / kDayRecordName);
}

void CheckFolderTakesTheRecord(const std::filesystem::path& working_directory) {
  // A page: more than a day's record holds.
  constexpr std::size_t kRecordProbeBytes = 4096;
  // The scope names the folder and this action in any failure the probe raises.
  const platform::FailureScope scope(
      {.file = platform::PathText(working_directory), .action = "the day record cannot be written in the working folder"});
  platform::ProbeNewFile(working_directory / kDayRecordName, platform::TargetAccess::kKeepTargets,
                         kRecordProbeBytes);
}

}  // namespace run
