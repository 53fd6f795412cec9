// The development host's front, in this process with a stand-in for the router and short
// timeouts, talked to over raw sockets the way careless and hostile clients do.

#include "devhost/server.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <atomic>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "devhost/access.hpp"

namespace fq::devhost {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = 300ms;

// A raw connection with a receive time limit, so that no test waits for ever. Plain sockets: one
// descriptor each, which the descriptor test counts on.
class Raw {
 public:
  explicit Raw(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  // False once the other side is gone.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Everything until the host closes the connection (or five seconds pass).
  std::string read_to_end() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return out;
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  // One answer of a kept-alive connection: up to the end of its (plain-text) body.
  std::string read_answer() {
    std::string out;
    char c = 0;
    while (out.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) out += c;
    const size_t at = out.find("Content-Length: ");
    if (at == std::string::npos) return out;
    size_t left = std::stoul(out.substr(at + 16));
    while (left > 0 && ::recv(fd_, &c, 1, 0) == 1) {
      out += c;
      --left;
    }
    return out;
  }

 private:
  int fd_;
};

int status_of(const std::string& answer) {
  return answer.size() >= 12 && answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3))
                                                                : 0;
}

class Server : public ::testing::Test {
 protected:
  void start(std::size_t max_connections = 64, std::chrono::milliseconds timeout = kTimeout) {
    tcp::acceptor acceptor(runtime_.io(), {asio::ip::make_address_v4("127.0.0.1"), 0});
    port_ = acceptor.local_endpoint().port();
    ServerSettings settings{.port = port_,
                            .key = "k",
                            .header_timeout = timeout,
                            .idle_timeout = timeout,
                            .transfer_timeout = timeout,
                            .max_connections = max_connections};
    auto handler = [this](net::Request request) -> net::awaitable<net::Answer> {
      ++handled_;
      co_return net::Answer{
          200,
          {{"Content-Type", "text/plain"}},
          request.method + " " + request.uri + " " + std::to_string(request.body.size())};
    };
    // Ends with the runtime, at the end of the test.
    runtime_.spawn(serve(std::move(acceptor), settings, handler));
  }

  std::string host() const { return "fernquill.localhost:" + std::to_string(port_); }
  std::string cookie() const { return cookie_name(port_) + "=k"; }
  std::string request(std::string_view method, std::string_view target,
                      std::string_view extra = {}) const {
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + host() +
           "\r\nCookie: " + cookie() + "\r\n" + std::string(extra) + "\r\n";
  }
  // A request on a fresh connection: the status of its answer.
  int status(const std::string& bytes) {
    Raw c(port_);
    c.send(bytes);
    return status_of(c.read_to_end());
  }

  net::Runtime runtime_{2, 1};
  unsigned short port_ = 0;
  std::atomic<int> handled_{0};
};

TEST_F(Server, JudgesARequestByItsHeaderBlockBeforeReadingItsBody) {
  start();
  const std::string huge = "Content-Length: 268435456\r\nConnection: close\r\n";
  const std::string other_port = "fernquill.localhost:" + std::to_string(port_ + 1);
  const struct {
    const char* name;
    std::string head;
    int status;
  } cases[] = {
      {"foreign host",
       "POST /api/notes HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) +
           "\r\nCookie: " + cookie() + "\r\n" + huge + "\r\n",
       421},
      {"no key", "POST /api/notes HTTP/1.1\r\nHost: " + host() + "\r\n" + huge + "\r\n", 403},
      {"the cookie of another port",
       "POST /api/notes HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + cookie_name(port_ + 1) +
           "=k\r\n" + huge + "\r\n",
       403},
      {"two hosts", request("POST", "/api/notes", "Host: " + host() + "\r\n" + huge), 400},
      {"another origin",
       request("POST", "/api/notes", "Origin: http://" + other_port + "\r\n" + huge), 403},
      {"a sandboxed origin", request("POST", "/api/notes", "Origin: null\r\n" + huge), 403},
      {"an offline list too long", request("POST", "/_shell/offline", huge), 400},
      {"a notification too long", request("POST", "/_shell/notify", huge), 413},
      {"a page request with a body", request("POST", "/index.html", huge), 413},
  };
  for (const auto& c : cases) {
    Raw client(port_);
    const auto start = Clock::now();
    client.send(c.head);
    client.send(std::string(64 << 10, 'x'));  // the first of 256 MiB that never come
    const std::string answer = client.read_to_end();
    EXPECT_EQ(status_of(answer), c.status) << c.name << ": " << answer;
    EXPECT_LT(Clock::now() - start, 2s) << c.name;
    if (c.status == 400 && std::string_view(c.name).starts_with("an offline")) {
      EXPECT_NE(answer.find(R"({"error":"bad list"})"), std::string::npos);
    }
  }
  EXPECT_EQ(handled_, 0);

  // What may pass does: the own origin, and reads from anywhere.
  EXPECT_EQ(status(request("POST", "/api/notes",
                           "Origin: http://" + host() + "\r\nContent-Length: 2\r\n") +
                   "{}"),
            200);
  EXPECT_EQ(status(request("GET", "/api/notes",
                           "Origin: http://" + other_port + "\r\nConnection: close\r\n")),
            200);
  EXPECT_EQ(
      status(request("POST", "/api/notes", "Transfer-Encoding: chunked\r\nConnection: close\r\n") +
             "2\r\n{}\r\n0\r\n\r\n"),
      200);
  EXPECT_EQ(handled_, 3);
}

TEST_F(Server, TheKeyInTheAddressSetsACookieForThisPortOnly) {
  start();
  Raw client(port_);
  client.send("GET /?key=k HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
  const std::string answer = client.read_to_end();
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_NE(
      answer.find("Set-Cookie: " + cookie_name(port_) + "=k; Path=/; HttpOnly; SameSite=Strict"),
      std::string::npos);
  EXPECT_NE(answer.find("GET / 0"), std::string::npos);  // the key never reaches the router
}

TEST_F(Server, SlowIdleAndStalledClientsAreLetGoWhileOthersAreServed) {
  start();
  Raw slow(port_), idle(port_), stalled(port_), kept(port_);
  slow.send("GET / HTTP/1.1\r\nHo");
  stalled.send(request("POST", "/api/notes", "Content-Length: 1000\r\n") + "only a little");
  kept.send(request("GET", "/first"));
  EXPECT_EQ(status_of(kept.read_answer()), 200);

  // A real client is answered at once meanwhile.
  const auto start = Clock::now();
  EXPECT_EQ(status(request("GET", "/now", "Connection: close\r\n")), 200);
  EXPECT_LT(Clock::now() - start, kTimeout);

  for (Raw* c : {&slow, &idle, &stalled, &kept}) {
    const auto waited = Clock::now();
    EXPECT_EQ(c->read_to_end(), "");
    EXPECT_LT(Clock::now() - waited, 3 * kTimeout);
  }
  EXPECT_EQ(handled_, 2);
}

TEST_F(Server, ConnectionsBeyondTheCapWaitForAPlace) {
  start(2);
  Raw first(port_), second(port_);
  std::this_thread::sleep_for(50ms);  // both taken in
  const auto start = Clock::now();
  EXPECT_EQ(status(request("GET", "/third", "Connection: close\r\n")), 200);
  // The third waited until the silent ones were let go.
  EXPECT_GE(Clock::now() - start, kTimeout / 2);
}

// Out of descriptors, the listener stays readable and every accept fails at once: the host must
// pause instead of spinning and filling the log, and take connections again afterwards.
TEST_F(Server, OutOfDescriptorsItPausesQuietlyAndRecovers) {
  start(64, 10s);  // the connections taken in stay while the test runs
  std::vector<std::unique_ptr<Raw>> waiting;
  for (int i = 0; i < 8; ++i) waiting.push_back(std::make_unique<Raw>(port_));
  std::this_thread::sleep_for(100ms);  // those are in; the next ones cannot be

  testing::internal::CaptureStderr();
  // Room for exactly the clients' own sockets, made by giving up places held for them.
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) held.push_back(::dup(STDIN_FILENO));
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(held.back() + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<std::unique_ptr<Raw>> starved;
  for (int fd : held) {
    ::close(fd);
    starved.push_back(std::make_unique<Raw>(port_));
    starved.back()->send(request("GET", "/after", "Connection: close\r\n"));
  }

  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(1500ms);
  ::getrusage(RUSAGE_SELF, &after);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  const auto cpu = [](const rusage& u) {
    return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  EXPECT_LT(cpu(after) - cpu(before), 300ms);

  // Descriptors again: the waiting connections are taken in and served.
  EXPECT_EQ(handled_, 0);
  for (auto& c : starved) EXPECT_EQ(status_of(c->read_to_end()), 200);
  const std::string log = testing::internal::GetCapturedStderr();
  size_t paused = 0;
  for (size_t at = log.find("accept paused"); at != std::string::npos;
       at = log.find("accept paused", at + 1))
    ++paused;
  EXPECT_EQ(paused, 1u) << log;
  EXPECT_LT(log.size(), 300u) << log;
}

}  // namespace
}  // namespace fq::devhost
