// fernquill-devhost [--port N] [--update-endpoint URL] [--update-pubkey KEY]
//                   [--update-first-check-ms N] [--update-period-ms N]
// The shell core behind a loopback HTTP/1.1 listener, for running the web UI in a real browser
// in development and tests. Prints one line, the address to open, and serves until SIGTERM or
// SIGINT. The update options are for tests only; the desktop program has none.

#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "devhost/access.hpp"
#include "devhost/server.hpp"
#include "net/runtime.hpp"
#include "origin/router.hpp"
#include "platform/headless/headless_app.hpp"
#include "shell/config.hpp"
#include "shell/setup.hpp"

namespace {

// Does not return, so callers need no path for a bad value. It exits with 2, while a failure to
// listen makes main return 1.
[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "fernquill-devhost: %s\nusage: fernquill-devhost [--port N] [--update-endpoint URL] "
               "[--update-pubkey KEY] [--update-first-check-ms N] [--update-period-ms N]\n",
               message);
  std::exit(2);
}

// Takes a whole decimal number up to max, or ends the program through usage. With max 65535,
// "8080" passes; "80x" stops at the x, 70000 is over max, and an empty text is refused by its own
// test, since strtoul would give 0 for it.
unsigned long number(const char* text, unsigned long max) {
  char* end = nullptr;
  // strtoul sets errno on overflow but never clears it, so an older error would be taken for its
  // own.
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || value > max) usage("bad number");
  return value;
}

struct Options {
  // Port 0 lets the system pick a free one.
  unsigned short port = 0;
  fq::shell::SetupInputs setup;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) usage("every option takes a value");
    // Taken before the name is looked at, even when it starts with dashes. A repeated option keeps
    // its last value.
    const char* value = argv[++i];
    if (name == "--port") {
      options.port = static_cast<unsigned short>(number(value, 65535));
    } else if (name == "--update-endpoint") {
      options.setup.update.endpoint = value;
    } else if (name == "--update-pubkey") {
      options.setup.update.pubkey = value;
    } else if (name == "--update-first-check-ms") {
      // The bound, 2^40 ms or about 35 years, fits the signed count of milliseconds.
      options.setup.schedule.first_delay = std::chrono::milliseconds(number(value, 1ul << 40));
    } else if (name == "--update-period-ms") {
      options.setup.schedule.period = std::chrono::milliseconds(number(value, 1ul << 40));
    } else {
      usage("unknown option");
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  const unsigned short wanted_port = options.port;

  // Blocked before any thread starts, so every thread inherits it and sigwait sees the signal.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a socket the client has closed then fails with an error instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  fq::net::start_runtime();
  namespace ip = boost::asio::ip;
  ip::tcp::acceptor acceptor(fq::net::runtime().io());
  boost::system::error_code ec;
  const ip::tcp::endpoint endpoint(ip::make_address_v4("127.0.0.1"), wanted_port);
  // Each step runs only if the one before succeeded, so ec keeps the first failure. The reuse
  // option counts only when set before bind.
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(ip::tcp::socket::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%u: %s\n",
                 std::string(fq::shell::kRunFailed).c_str(), wanted_port, ec.message().c_str());
    return 1;
  }
  // Read back from the socket, because wanted_port may be 0. The printed address and the server's
  // settings need the real port.
  const unsigned short port = acceptor.local_endpoint().port();
  const std::string origin = "http://fernquill.localhost:" + std::to_string(port) + "/";

  // Static, so the handler below can use it without a capture and it outlives main's frame.
  static fq::platform::headless::HeadlessApp app(origin, std::string(fq::config::identifier()));
  if (auto ok = fq::shell::setup(app, fq::net::runtime(), options.setup); !ok)
    fq::shell::stop_after_failed_setup(ok.error());

  fq::devhost::ServerSettings settings{.port = port, .key = fq::devhost::new_key()};
  settings.max_connections = fq::devhost::connection_cap();
  std::printf("%s?key=%s\n", origin.c_str(), settings.key.c_str());
  // Piped output is held in a buffer, and main soon blocks in sigwait, so a waiting reader would
  // not see the address. The socket already listens, so a client that connects at once just
  // queues.
  std::fflush(stdout);
  auto handler = [](fq::net::Request request) {
    return fq::origin::handle(app, std::move(request));
  };
  fq::net::runtime().spawn(
      fq::devhost::serve(std::move(acceptor), std::move(settings), std::move(handler)));

  int received = 0;
  // Requests are served on the runtime's threads while this one sleeps here.
  sigwait(&signals, &received);
  return 0;
}
