// fernquill-devhost [--port N]: the shell core behind a loopback HTTP/1.1 listener, for running
// the web UI in a real browser in development and tests. Prints one line, the address to open,
// and serves until SIGTERM or SIGINT.

#include <boost/asio/ip/tcp.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "devhost/access.hpp"
#include "devhost/server.hpp"
#include "net/runtime.hpp"
#include "platform/headless/headless_app.hpp"
#include "shell/config.hpp"
#include "shell/setup.hpp"

namespace {

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr, "fernquill-devhost: %s\nusage: fernquill-devhost [--port N]\n", message);
  std::exit(2);
}

unsigned short parse_port(int argc, char** argv) {
  unsigned long port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || port > 65535) usage("the port is a number from 0 to 65535");
    } else {
      usage("unknown argument");
    }
  }
  return static_cast<unsigned short>(port);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned short wanted_port = parse_port(argc, argv);

  // Blocked before any thread starts, so every thread inherits it and sigwait sees the signal.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  fq::net::start_runtime();
  namespace ip = boost::asio::ip;
  ip::tcp::acceptor acceptor(fq::net::runtime().io());
  boost::system::error_code ec;
  const ip::tcp::endpoint endpoint(ip::make_address_v4("127.0.0.1"), wanted_port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(ip::tcp::socket::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%u: %s\n",
                 std::string(fq::shell::kRunFailed).c_str(), wanted_port, ec.message().c_str());
    return 1;
  }
  const unsigned short port = acceptor.local_endpoint().port();
  const std::string origin = "http://fernquill.localhost:" + std::to_string(port) + "/";

  static fq::platform::headless::HeadlessApp app(origin, std::string(fq::config::identifier()));
  if (auto ok = fq::shell::setup(app, fq::net::runtime(), {}); !ok)
    fq::shell::stop_after_failed_setup(ok.error());

  fq::devhost::ServerSettings settings{.port = port, .key = fq::devhost::new_key()};
  std::printf("%s?key=%s\n", origin.c_str(), settings.key.c_str());
  std::fflush(stdout);
  fq::net::runtime().spawn(fq::devhost::serve(std::move(acceptor), std::move(settings), app));

  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
