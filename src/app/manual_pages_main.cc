// dailyfill_manual_pages FOLDER: writes the manual pages dailyfill.1 and dailyfill.ini.5 into
// FOLDER, for the build to compress and install.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "app/manual_page.h"

namespace {

bool Write(const std::filesystem::path& file, const std::string& page) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (out) return true;
  std::cerr << "dailyfill_manual_pages: cannot write " << file.string() << '\n';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dailyfill_manual_pages FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const bool written = Write(folder / "dailyfill.1", app::CommandManualPage(DAILYFILL_VERSION)) &&
                       Write(folder / "dailyfill.ini.5", app::SettingsManualPage(DAILYFILL_VERSION));
  return written ? 0 : 1;
}
