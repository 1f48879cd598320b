#pragma once
// What the run reports beyond stderr: the [report] section of the settings file.

#include <string>

namespace run {

struct ReportSettings {
  // Prometheus textfile of the run's gauges, replaced at the start and the end of every run;
  // UTF-8, relative to the working directory; empty = none.
  std::string metrics_file;
  // A file each run appends its summary, warnings and failure to; empty = none.
  std::string log_file;
};

}  // namespace run
