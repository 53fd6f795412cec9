// The desktop program. Until the window lands it runs set-up headless and waits for a signal.

#include <csignal>
#include <cstdio>

#include "net/runtime.hpp"
#include "platform/headless/headless_app.hpp"
#include "shell/config.hpp"
#include "shell/setup.hpp"

int main() {
  // Blocked before any thread starts, so every thread inherits it and sigwait sees the signal.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  fq::net::start_runtime();
  static fq::platform::headless::HeadlessApp app("fernquill://localhost/",
                                                 std::string(fq::config::identifier()));
  if (auto ok = fq::shell::setup(app, fq::net::runtime(), {}); !ok)
    fq::shell::stop_after_failed_setup(ok.error());
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
