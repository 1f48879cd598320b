#include "run/day_files.h"

#include "platform/regular_file.h"
#include "run/day_record.h"
#include "run/unit1.h"

namespace run {

void CheckDayFiles(const std::filesystem::path& working_directory) {
  platform::RequireRegularFile(working_directory / kRunLogName);
  platform::RequireRegularFile(working_directory / kFlagFileName);
  platform::RequireRegularFileOrNone(working_directory / kDayRecordName);
}

}  // namespace run
