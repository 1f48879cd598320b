#pragma once
// How the run reaches the dialer station: the [station] section of the settings file.

#include <chrono>
#include <string>

#include "platform/host_conventions.h"

namespace dialer {

// Whether the station's store can roll back: kNone declares a store whose tables cannot.
enum class StationTransactions { kAuto, kNone };

// How Inf's rows are sent: kAuto chooses by the store; the others force one way.
enum class InsertMode {
  kAuto,
  kMultiRow,  // one INSERT with many rows of values
  kArray,     // one INSERT executed with an array of parameter rows
  kSingle,    // one INSERT per row
};

struct StationSettings {
  std::string connection = "sqlite:station.db";  // the store behind the station's alias Virura_n
  std::string folder{platform::kDefaultStationFolder};  // relative to the working directory
  std::chrono::seconds connect_timeout = std::chrono::seconds(30);  // a login; at least 1s
  // One statement, where the driver supports it; 0 = none.
  std::chrono::seconds statement_timeout = std::chrono::minutes(30);
  // Rows the station cannot take are left out of Inf and the file and warned about; when more
  // than this many are left out, the run still hands over the rest but exits 1.
  int max_left_out = 100;
  StationTransactions transactions = StationTransactions::kAuto;
  InsertMode insert_mode = InsertMode::kAuto;
};

}  // namespace dialer
