#pragma once
// A loopback HTTP/1.1 front for the shell core, so a real browser can run the web UI against the
// real router, proxy, cache and endpoints. Behind it the proxy adds the user's session, so a
// request is judged by its header block (Host, key, Origin) before any of its body is read, and
// nobody without the key can make it hold memory, descriptors or time.

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::devhost {

struct ServerSettings {
  unsigned short port = 0;
  std::string key;
  // The whole header block of a connection's first request must arrive within this.
  std::chrono::milliseconds header_timeout{std::chrono::seconds(10)};
  // A kept-alive connection waits this long for the header block of its next request.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
  // Reading a body or writing an answer that makes no progress for this long ends the connection.
  std::chrono::milliseconds transfer_timeout{std::chrono::seconds(30)};
  // Connections served at once; further ones wait in the listen queue.
  std::size_t max_connections = 512;
};

using Handler = std::function<net::awaitable<net::Answer>(net::Request)>;

// Accepts connections until the acceptor is closed; each connection is its own task and each
// request is handled as it comes, so one slow answer never holds up another connection.
net::awaitable<void> serve(boost::asio::ip::tcp::acceptor acceptor, ServerSettings settings,
                           Handler handler);

// Connections the descriptor limit leaves room for: half of it (at most 512), the rest kept for
// the service connections, files and the program itself.
std::size_t connection_cap();

}  // namespace fq::devhost
