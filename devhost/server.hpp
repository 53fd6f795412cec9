#pragma once
// A loopback HTTP/1.1 front for the shell core, so a real browser can run the web UI against the
// real router, proxy, cache and endpoints.

#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "net/runtime.hpp"

namespace fq::platform {
class App;
}

namespace fq::devhost {

struct ServerSettings {
  unsigned short port = 0;
  std::string key;
  std::size_t body_limit = 1024ull * 1024 * 1024;  // uploads pass through whole
};

// Accepts connections for the life of the process; each connection is its own task and each
// request is routed as its own task, so one slow answer never holds up another connection.
net::awaitable<void> serve(boost::asio::ip::tcp::acceptor acceptor, ServerSettings settings,
                           platform::App& app);

}  // namespace fq::devhost
