// Stands for a run that is writing a station file, in another process: starts replacing TARGET,
// puts a line on disk under the temporary name, says so by creating READY, and waits (a minute at
// most) to be ended. A test ends it by killing it, as a run is killed, or leaves it running.
//   temporary_file_writer TARGET READY

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/path_text.h"
#include "platform/text_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: temporary_file_writer TARGET READY\n";
    return 2;
  }
  try {
    platform::ReplacingTextFile file(platform::PathFromUtf8(argv[1]), platform::TargetAccess::kReadableByAll);
    file.WriteLine("79160000000");
    file.Flush();
    std::ofstream(platform::PathFromUtf8(argv[2])).put('1');
    std::this_thread::sleep_for(std::chrono::minutes(1));
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
