#include "platform/headless/headless_app.hpp"

#include <csignal>

#include "base/log.hpp"

namespace fq::platform::headless {

Result<void> LogNotifier::show(std::string_view title, std::string_view) {
  log::info("notify", "{}", title);
  return {};
}

Result<void> LogOpener::open_url(std::string_view url) {
  log::info("opener", "would open {}", url);
  return {};
}

Result<void> LogOpener::reveal(const std::filesystem::path& file) {
  log::info("opener", "would reveal {}", file.string());
  return {};
}

// The host's main thread waits for SIGTERM; raising it ends the program the usual way.
void HeadlessApp::exit() {
  std::raise(SIGTERM);
}

}  // namespace fq::platform::headless
