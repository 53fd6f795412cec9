#pragma once
// The application handle: the operating-system services the shell core asks for. The core never
// sees a platform header; each platform supplies one implementation, tests use platform/fake.

#include <string>

namespace fq::platform {

class Folders;
class Windows;
class DeepLinks;
class Vault;
class Notifier;
class Opener;
class Installer;

class App {
 public:
  virtual ~App() = default;
  virtual Folders& folders() = 0;
  virtual Windows& windows() = 0;
  virtual DeepLinks& deep_links() = 0;
  virtual Vault& vault() = 0;
  virtual Notifier& notifier() = 0;
  virtual Opener& opener() = 0;
  virtual Installer& installer() = 0;
  // Ends the event loop after the exit clean-up; returns at once.
  virtual void exit() = 0;
  // The page's origin with a trailing "/": "fernquill://localhost/" in the desktop app.
  virtual std::string local_origin() const = 0;
};

}  // namespace fq::platform
