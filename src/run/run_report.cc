/*
 * Joins the station folder with the day record's UTF-8 file name; an unnamed file gives an empty
 * path.
 */
#include "run/run_report.h"

#include "platform/path_text.h"

namespace run {

std::filesystem::path RunReport::StationFile() const {
  if (day.station_file.empty()) return {};
  return station_folder / platform::PathFromUtf8(day.station_file);
}

}  // namespace run
