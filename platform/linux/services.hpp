#pragma once
// The GIO-backed services: the system opener with the file-manager reveal, and notifications.

#include <gio/gio.h>

#include "platform/notifier.hpp"
#include "platform/opener.hpp"

namespace fq::platform::gtk {

class GioOpener final : public Opener {
 public:
  // Neither call waits for the program it starts; failures after the hand-off are only logged.
  Result<void> open_url(std::string_view url) override;
  // Asks the file manager to show the file selected, else opens its folder.
  Result<void> reveal(const std::filesystem::path& file) override;
};

// Notifications sent through the application, so the desktop shows them under its identifier.
class GioNotifier final : public Notifier {
 public:
  explicit GioNotifier(GApplication* application) : application_(application) {}
  Result<void> show(std::string_view title, std::string_view body) override;

 private:
  GApplication* application_;
};

}  // namespace fq::platform::gtk
