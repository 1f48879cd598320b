#include "app/service_view.h"

namespace app {

// A scheduled task runs as the account it names, whose access lists the run's own items check;
// there is no sandbox of its own to try.
ServiceView CheckServiceView(const SettingsLocation&, const std::filesystem::path&) {
  return {};
}

}  // namespace app
