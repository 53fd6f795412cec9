// The real development host, each test with a host of its own, against clients that try to make
// it hold memory, descriptors or time: it must keep serving the real client, stay small and keep
// its log quiet.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devhost/testing/devhost_process.hpp"
#include "net/testing/fake_upstream.hpp"
#include "offline/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fq::devhost::testing::DevhostProcess;

constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The result of connect is ignored: after a failure the sends and reads on the descriptor fail,
// and the caller sees that. The caller closes the descriptor.
int connect_to(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // A host that stops answering makes a read fail after 20 seconds instead of hanging the test.
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the host into a false result rather than a signal that would kill the test.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Sends a GET and reads the answer to the end of the connection: its status and body length.
std::pair<int, size_t> fetch(unsigned short port, const std::string& target,
                             const std::string& cookie, const std::string& host) {
  const int fd = connect_to(port);
  // Asking the host to close lets the end of the stream mark the end of the answer, so no length
  // has to be parsed.
  send_all(fd, "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie +
                   "\r\nConnection: close\r\n\r\n");
  std::string head;
  bool in_body = false;
  size_t body = 0;
  char buffer[64 << 10];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (in_body) {
      // Body bytes are counted and dropped, so large files do not pile up in the test.
      body += static_cast<size_t>(n);
      continue;
    }
    head.append(buffer, static_cast<size_t>(n));
    if (const size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
      in_body = true;
      // The piece that completes the head may already hold some body. With the blank line at 100
      // and 150 bytes so far, 46 of them are body.
      body = head.size() - end - 4;
      head.resize(end);
    }
  }
  ::close(fd);
  // "HTTP/1.1 " is nine characters long, so the three status digits start at index 9. No answer at
  // all gives status 0.
  const int status = head.starts_with("HTTP/1.1 ") ? std::stoi(head.substr(9, 3)) : 0;
  return {status, body};
}

// The field is passed with its colon, as in "VmRSS:"; stol then skips the blanks and stops before
// the unit. A missing field or process gives -1.
long status_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// Resets the peak so that VmHWM tells the growth from now on.
void reset_peak(pid_t pid) {
  // The temporary stream is flushed and closed at the end of this statement, so the reset is done
  // before the function returns.
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

std::chrono::milliseconds cpu_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The process name in field 2 may itself hold spaces or parentheses, so counting starts after
  // the last closing one, at field 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
  // At 100 ticks per second, 25 ticks become 250 ms.
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

size_t lines_of(const fs::path& file) {
  // A file that cannot be opened counts as zero lines.
  std::ifstream in(file);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("fq-hostile-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    // The host is let go before its log is read and its folder removed. The log is printed only
    // for a failed test, while it still exists.
    host_.reset();
    if (HasFailure()) {
      std::ifstream log(root_ / "devhost.log");
      std::cerr << "devhost log:\n" << std::string(std::istreambuf_iterator<char>(log), {});
    }
    fs::remove_all(root_);
  }
  void start(const std::string& service, unsigned long descriptor_limit = 0) {
    host_ = std::make_unique<DevhostProcess>(
        FQ_DEVHOST_PATH, root_,
        DevhostProcess::Options{.service = service,
                                .error_log = root_ / "devhost.log",
                                .descriptor_limit = descriptor_limit});
    ASSERT_TRUE(host_->started());
  }
  std::pair<int, size_t> fetch_as_browser(const std::string& target) const {
    return fetch(host_->port(), target, host_->cookie(), host_->host());
  }

  fs::path root_;
  std::unique_ptr<DevhostProcess> host_;
};

// Four senders each announce 256 MiB, 1 GiB together, yet the host may grow by less than 32 MiB
// and must log nothing.
TEST_F(Hostile, HugeBodiesUnderAForeignHostCostNothing) {
  start("http://127.0.0.1:9");
  const long before = status_kib(host_->pid(), "VmRSS:");
  reset_peak(host_->pid());
  std::vector<std::thread> senders;
  // The cookie sent is the real one, so the Host name is the only reason to refuse.
  const std::string foreign = "rebound.example:" + std::to_string(host_->port());
  for (int i = 0; i < 4; ++i)
    senders.emplace_back([&] {
      const int fd = connect_to(host_->port());
      send_all(fd, "POST /api/sync/upload HTTP/1.1\r\nHost: " + foreign +
                       "\r\nCookie: " + host_->cookie() + "\r\nContent-Length: 268435456\r\n\r\n");
      const std::string chunk(1 << 20, 'x');
      // Stops as soon as a send fails, since the host may close the connection long before the
      // whole body is sent.
      for (int sent = 0; sent < 256 && send_all(fd, chunk); ++sent) {
      }
      ::close(fd);
    });
  // Runs while the senders are busy, so it shows that the real client is still served.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(fetch_as_browser("/").first, 200);
  for (auto& t : senders) t.join();
  EXPECT_LT(status_kib(host_->pid(), "VmHWM:") - before, 32 << 10);
  EXPECT_EQ(lines_of(root_ / "devhost.log"), 0u);
}

// 100 connections against a limit of 64 descriptors leave some that the host cannot accept until
// others close.
TEST_F(Hostile, UnderADescriptorLimitItNeitherSpinsNorStops) {
  start("http://127.0.0.1:9", 64);
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(connect_to(host_->port()));
  const auto cpu_before = cpu_time(host_->pid());
  std::this_thread::sleep_for(2s);
  // An accept loop that retried without pause would burn close to the full two seconds of
  // processor time.
  EXPECT_LT(cpu_time(host_->pid()) - cpu_before, 300ms);
  for (int fd : idle) ::close(fd);
  // Once the idle connections are closed, the host must accept again by itself.
  EXPECT_EQ(fetch_as_browser("/").first, 200);
  EXPECT_LE(lines_of(root_ / "devhost.log"), 2u);
}

// Holding the file once per reader would take 384 MiB; a streaming host holds a few pieces.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakBoundKiB = 128 << 10;  // the address sanitizer keeps freed pieces a while
#else
constexpr long kPeakBoundKiB = 48 << 10;
#endif

// Six readers of a 64 MiB attachment: from the service and from the cache, the host holds a few
// pieces of it per reader, not the file.
TEST_F(Hostile, LargeAttachmentsAreStreamed) {
  std::string file(64 << 20, '\0');
  std::mt19937_64 rng(5);
  // Eight bytes are filled at a time, which fits because the size is a multiple of eight. The
  // fixed seed gives the same file on every run.
  for (size_t i = 0; i < file.size(); i += 8) {
    const auto v = rng();
    std::memcpy(file.data() + i, &v, 8);
  }
  const std::string target = "/api/attachments/" + std::string(kId) + "/raw";
  fq::net::testing::FakeUpstream service([&](const fq::net::testing::Received&) {
    return fq::net::testing::answer(200, {{"content-type", "video/mp4"}}, file);
  });
  // The cache of an earlier run holds the same file under another id.
  const std::string sha = fq::offline::sha256_hex(file);
  const fs::path blobs = root_ / "cache" / "app.fernquill.desktop" / "blobs";
  fs::create_directories(blobs);
  std::ofstream(blobs / sha, std::ios::binary) << file;
  const std::string cached_id = "1f8fad5b-d9cb-469f-a165-70867728950e";
  // The index entry ties the id to the blob, whose file name is its hash. Both are written before
  // the host starts, as if left by an earlier run.
  std::ofstream(blobs / "index.json") << R"([{"id":")" << cached_id << R"(","sha256":")" << sha
                                      << R"(","mime":"video/mp4","size":)" << file.size() << "}]";
  start(service.url());

  // The first path is answered by the service, the second from the prepared cache; memory is
  // measured afresh for each.
  for (const std::string& path : {target, "/api/attachments/" + cached_id + "/raw"}) {
    SCOPED_TRACE(path);
    const long before = status_kib(host_->pid(), "VmRSS:");
    reset_peak(host_->pid());
    std::vector<std::thread> readers;
    // Sized in advance, so each thread writes its own element and nothing moves meanwhile.
    std::vector<std::pair<int, size_t>> got(6);
    for (int i = 0; i < 6; ++i) readers.emplace_back([&, i] { got[i] = fetch_as_browser(path); });
    for (auto& t : readers) t.join();
    for (const auto& [status, length] : got) {
      EXPECT_EQ(status, 200);
      EXPECT_EQ(length, file.size());
    }
    // Peak since the reset minus the resident size just before it, both in KiB.
    EXPECT_LT(status_kib(host_->pid(), "VmHWM:") - before, kPeakBoundKiB);
  }
}

// Six uploads of 32 MiB at once, with a length or chunked: each reaches the service whole while
// the host holds a few pieces of each, not the files.
TEST_F(Hostile, LargeUploadsAreStreamed) {
  // The service answers with the hash of the body it received, which lets the sender check the
  // content without a copy being kept.
  fq::net::testing::FakeUpstream service([](const fq::net::testing::Received& r) {
    return fq::net::testing::answer(200, {}, fq::offline::sha256_hex(r.body));
  });
  start(service.url());
  constexpr size_t kSize = 32 << 20;
  const auto upload = [&](int n, bool chunked) -> std::pair<int, std::string> {
    std::string file(kSize, '\0');
    // Seeding with the upload's number makes the six files differ, so bytes mixed up between
    // uploads would change a hash.
    std::mt19937_64 rng(n);
    for (size_t i = 0; i < file.size(); i += 8) {
      const auto v = rng();
      std::memcpy(file.data() + i, &v, 8);
    }
    const int fd = connect_to(host_->port());
    std::string head = "PUT /files/upload/" + std::to_string(n) +
                       "?t=x HTTP/1.1\r\nHost: " + host_->host() +
                       "\r\nCookie: " + host_->cookie() +
                       "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    head += chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                    : "Content-Length: " + std::to_string(kSize) + "\r\n\r\n";
    send_all(fd, head);
    for (size_t at = 0; at < kSize; at += 1 << 20) {
      const std::string_view piece = std::string_view(file).substr(at, 1 << 20);
      if (!chunked) {
        send_all(fd, piece);
        continue;
      }
      std::ostringstream size;
      // The chunk size goes out in hex without a prefix: a 1 MiB piece is announced as "100000".
      size << std::hex << piece.size();
      send_all(fd, size.str() + "\r\n");
      send_all(fd, piece);
      send_all(fd, "\r\n");
    }
    // A chunk of size zero ends the body; without it the host would go on waiting for more.
    if (chunked) send_all(fd, "0\r\n\r\n");
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    const int status = answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : 0;
    // The hash is the end of the answer, so comparing the tail avoids parsing the head. On a
    // mismatch the start of the answer is returned instead, to show in the failure message.
    const bool intact = answer.ends_with(fq::offline::sha256_hex(file));
    return {status, intact ? "intact" : answer.substr(0, 200)};
  };

  const long before = status_kib(host_->pid(), "VmRSS:");
  reset_peak(host_->pid());
  std::vector<std::thread> senders;
  std::vector<std::pair<int, std::string>> got(6);
  // Uploads 1, 3 and 5 are chunked; 0, 2 and 4 send a length.
  for (int i = 0; i < 6; ++i) senders.emplace_back([&, i] { got[i] = upload(i, i % 2 == 1); });
  for (auto& t : senders) t.join();
  for (const auto& [status, outcome] : got) {
    EXPECT_EQ(status, 200);
    EXPECT_EQ(outcome, "intact");
  }
  // The six files come to 192 MiB, but they sit in the test's own process; only the host's memory
  // is measured here.
  EXPECT_LT(status_kib(host_->pid(), "VmHWM:") - before, kPeakBoundKiB);
}

}  // namespace
