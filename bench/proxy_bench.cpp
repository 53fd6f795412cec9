// Server proxy costs, measured in one run against baselines on the same loopback upstream:
//   forwarding overhead   GET of 1 KiB and 1 MiB through forward vs the same GET sent directly
//                         with libcurl (blocking easy handle), and vs the shared client alone:
//                         ratio goal <= 1.2 for 1 MiB; added microseconds for 1 KiB
//   isolation             static requests through the development host, p50/p99, without and
//                         with 256 forwarded requests held open by a stalled upstream:
//                         goal p99 loaded <= 2x unloaded
// Run: build/bench/proxy_bench

#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devhost/testing/devhost_process.hpp"
#include "net/testing/fake_upstream.hpp"
#include "proxy/forward.hpp"
#include "proxy/testing.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using fq::devhost::testing::DevhostProcess;
using fq::net::testing::FakeUpstream;
using fq::net::testing::Received;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Keeps the body, as any client that uses it must.
size_t collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  // libcurl treats any return value other than the number of bytes it handed over as a write error
  // and ends the transfer, so the full product has to come back.
  return size * count;
}

// A reused easy handle, so the baseline keeps its connection as the shared client does.
class DirectCurl {
 public:
  DirectCurl() : easy_(curl_easy_init()) {
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, collect);
    // Keeps libcurl from using signals, which are process-wide and so would affect every thread of
    // the program.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  }
  ~DirectCurl() {
    // libcurl keeps only the pointer to this list, not a copy, so the list has to live as long as
    // the handle may still send requests.
    curl_slist_free_all(headers_);
    curl_easy_cleanup(easy_);
  }
  // Headers accumulate and go out with every later get on this handle. The first append turns the
  // null list into a new one, and the option is set again with the returned head.
  void header(const std::string& line) {
    headers_ = curl_slist_append(headers_, line.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  }
  // Returns the HTTP status whatever it is; only a failed transfer throws. Callers that need a 200
  // must check for it.
  long get(const std::string& url) {
    std::string body;
    // The target is a local string, so the pointer is stale once get returns and has to be set
    // anew on every call.
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    if (curl_easy_perform(easy_) != CURLE_OK) throw std::runtime_error("direct GET failed");
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

 private:
  CURL* easy_;
  curl_slist* headers_ = nullptr;
};

void forwarding_overhead() {
  // The upstream's handler captures both bodies by reference, so they are declared before it and
  // outlive it.
  const std::string kib(1024, 'k'), mib(1024 * 1024, 'm');
  FakeUpstream upstream([&](const Received& r) {
    return fq::net::testing::answer(200, {{"content-type", "application/octet-stream"}},
                                    r.target == "/api/big" ? mib : kib);
  });
  fq::proxy::testing::SessionFixture fixture;
  fixture.start(upstream.url());
  DirectCurl direct;

  const auto proxied = [](const std::string& path) {
    auto answer = fq::proxy::testing::SessionFixture::run(
        fq::proxy::forward(fq::net::Request{"GET", path, {}, {}}));
    if (answer.status != 200) throw std::runtime_error("forwarded GET failed");
  };
  // The shared client alone, without forward's work around it.
  const auto client_only = [&](const std::string& path) {
    fq::net::ClientRequest r;
    r.url = upstream.url() + path;
    auto answer =
        fq::proxy::testing::SessionFixture::run(fq::proxy::state().client->send(std::move(r)));
    if (!answer || answer->status != 200) throw std::runtime_error("client GET failed");
  };
  // Sums the time of count GETs per side over five rounds, then divides by 5 * count to get a mean
  // per request. With a direct mean of 100 us and a forwarded mean of 115 us it prints 15 us added
  // and a ratio of 1.150.
  const auto measure = [&](const std::string& path, int count) {
    Clock::duration through_direct{}, through_client{}, through_proxy{};
    for (int round = 0; round < 5; ++round) {  // interleaved, so drift hits all alike
      auto start = Clock::now();
      for (int i = 0; i < count; ++i) direct.get(upstream.url() + path);
      through_direct += Clock::now() - start;
      start = Clock::now();
      for (int i = 0; i < count; ++i) client_only(path);
      through_client += Clock::now() - start;
      start = Clock::now();
      for (int i = 0; i < count; ++i) proxied(path);
      through_proxy += Clock::now() - start;
    }
    // The 5.0 here and in the next two lines must equal the number of rounds above, or all three
    // means are off.
    const double d = micros(through_direct) / (5.0 * count);
    const double c = micros(through_client) / (5.0 * count);
    const double p = micros(through_proxy) / (5.0 * count);
    std::printf(
        "%-6s direct %8.1f us  client %8.1f us  forward %8.1f us  added %8.1f us  "
        "ratio %.3f (vs client %.3f)\n",
        path == "/api/big" ? "1 MiB" : "1 KiB", d, c, p, p - d, p / d, p / c);
  };
  // Warm both paths' connections first.
  direct.get(upstream.url() + "/api/small");
  proxied("/api/small");
  // 400 per round makes 2000 small requests per side; the 40 below makes 200 large ones, or 200
  // MiB per side.
  measure("/api/small", 400);
  measure("/api/big", 40);
}

// Sorts its own copy of the samples, which must not be empty because size() - 1 would wrap around.
void report(const char* name, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  // The index is rounded down: for 2000 samples p50 reads index 999 (0.5 * 1999 = 999.5) and p99
  // reads index 1979.
  const auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))]; };
  std::printf("%-28s p50 %7.1f us  p99 %7.1f us\n", name, at(0.5), at(0.99));
}

void isolation() {
  FakeUpstream stalled([](const Received&) { return fq::net::testing::Reply{.stall = true}; });
  const std::string folders = "/tmp/fq-proxy-bench-" + std::to_string(::getpid());
  DevhostProcess host(FQ_DEVHOST_PATH, folders, stalled.url());
  if (!host.started())
    throw std::runtime_error("the development host did not start: " + host.url());
  const std::string port = std::to_string(host.port());
  const std::string base = "http://127.0.0.1:" + port;

  DirectCurl browser;
  // The cookie carries the host's key; without it the host answers 403 before any routing.
  browser.header("cookie: " + host.cookie());
  const auto static_latencies = [&] {
    std::vector<double> samples;
    for (int i = 0; i < 2000; ++i) {
      const auto start = Clock::now();
      if (browser.get(base + "/") != 200) throw std::runtime_error("static GET failed");
      samples.push_back(micros(Clock::now() - start));
    }
    return samples;
  };
  static_latencies();  // warm-up
  report("static, unloaded", static_latencies());

  // Never run: connect and write below are blocking calls, and the sockets need the context only
  // to exist. It is declared before them so that it is destroyed after them.
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> held;
  // Host has to name the listener with its port and the cookie has to hold the key, otherwise the
  // host refuses the request with 421 or 403 and nothing reaches the upstream.
  const std::string request = "GET /api/notes HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                              "\r\nCookie: " + host.cookie() + "\r\n\r\n";
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address_v4("127.0.0.1"),
                                                host.port());
  // A connection of the host takes its next request only after answering the current one, so 256
  // pending forwards need 256 sockets. The host's connection limit must have room for them besides
  // the browser's own connection.
  for (int i = 0; i < 256; ++i) {
    held.emplace_back(io).connect(endpoint);
    boost::asio::write(held.back(), boost::asio::buffer(request));
  }
  while (stalled.received().size() < 256) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // By now the upstream has received all 256 requests, so every forward is pending during this
  // pass.
  report("static, 256 forwards held", static_latencies());

  held.clear();
  // Gives the host time to notice the closed sockets, so the last pass can show whether latency
  // returns to its first level.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  report("static, unloaded again", static_latencies());
  host.kill(SIGTERM);
  std::system(("rm -rf '" + folders + "'").c_str());
}

}  // namespace

int main() {
  // Comes before any handle is created and before the benches start their servers, as global
  // set-up should not overlap other use of libcurl.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  forwarding_overhead();
  isolation();
  return 0;
}
