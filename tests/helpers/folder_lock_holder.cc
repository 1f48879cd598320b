// Holds the folder lock for a test in another process: takes it, says so by creating <folder>/held,
// and lets it go once <folder>/release appears (or after a minute).
//   folder_lock_holder FOLDER

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/folder_lock.h"
#include "platform/path_text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: folder_lock_holder FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = platform::PathFromUtf8(argv[1]);
  try {
    platform::FolderLock lock(folder);
    std::ofstream(folder / "held").put('1');
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(folder / "release") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
