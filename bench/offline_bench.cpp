// Attachment cache costs, measured in one run against baselines on the same machine:
//   download   a 256 MiB attachment from a loopback service through the background download
//              (streamed, hashed, written, flushed, renamed) vs `curl -o /dev/null` of the same
//              URL, in alternating rounds: ratio goal >= 0.8; peak resident memory growth during
//              it: goal <= 16 MiB
//   lookup     a 1 MiB range of a cached 256 MiB blob and a whole 8 MiB blob through
//              attachment_lookup, its body read to the end (larger answers are streamed), vs
//              pread of the same bytes into a fresh buffer, both started from the runtime as a
//              request is: goal <= 1.3
// Run: build/bench/offline_bench

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "offline/cache.hpp"
#include "offline/downloads.hpp"
#include "offline/endpoint.hpp"
#include "offline/sha256.hpp"
#include "offline/state.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr size_t kBig = size_t{256} << 20;
const std::string kId = "0b7c1d2e-3f40-4a5b-8c6d-7e8f9a0b1c2d";

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// CPU time used so far by this process (the file server included) and its waited-for children.
double cpu_seconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    ::getrusage(who, &u);
    total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return -1;
}

// Serves one file with sendfile, so the service side adds nothing to this process's memory.
class FileServer {
 public:
  explicit FileServer(fs::path file) : file_(std::move(file)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::jthread([this] { loop(); });
  }
  ~FileServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void loop() {
    for (;;) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      const int f = ::open(file_.c_str(), O_RDONLY);
      struct stat st {};
      ::fstat(f, &st);
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
          "Content-Length: " +
          std::to_string(st.st_size) + "\r\nConnection: close\r\n\r\n";
      (void)!::write(c, head.data(), head.size());
      off_t offset = 0;
      while (offset < st.st_size)
        if (::sendfile(c, f, &offset, static_cast<size_t>(st.st_size - offset)) <= 0) break;
      ::close(f);
      ::close(c);
    }
  }
  fs::path file_;
  int fd_ = -1;
  unsigned short port_ = 0;
  std::jthread thread_;
};

template <class T>
T wait(fq::net::awaitable<T> task) {
  return boost::asio::co_spawn(fq::net::runtime().executor(), std::move(task),
                               boost::asio::use_future)
      .get();
}

struct Round {
  double seconds = 0, cpu = 0;
};

Round curl_round(const std::string& url) {
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  if (std::system(("curl -s -o /dev/null " + url).c_str()) != 0) std::puts("curl failed");
  return {seconds(Clock::now() - start), cpu_seconds() - cpu_start};
}

// One background download from the first list to the blob being ready; a wipe first empties the
// cache of the previous round.
std::optional<Round> cache_round(const std::string& list,
                                 const std::shared_ptr<fq::offline::Downloads>& d) {
  fq::offline::wipe();
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  wait(fq::offline::list_call(list, d));
  while (fq::offline::status_snapshot().ready == 0) {
    if (fq::offline::status_snapshot().waiting) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Round{seconds(Clock::now() - start), cpu_seconds() - cpu_start};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void download(const fs::path& root, const fs::path& source, const std::string& sha) {
  FileServer server(source);
  const std::string url = server.url() + "/api/attachments/" + kId + "/raw";
  auto client = fq::net::HttpClient::create();
  auto d = std::make_shared<fq::offline::Downloads>();
  d->client = *client;
  d->service_base_url = server.url();
  d->executor = fq::net::runtime().executor();
  d->blocking = &fq::net::runtime().blocking();
  (void)fq::offline::init(root);
  const std::string list = R"({"files":[{"id":")" + kId + R"(","sha256":")" + sha +
                           R"(","mime":"application/octet-stream","size":268435456}]})";

  // Rounds alternate so that both sides see the same spells of load on a shared machine.
  constexpr int kRounds = 5;
  std::vector<double> ratios;
  long peak_growth = 0;
  for (int r = 0; r < kRounds; ++r) {
    const Round curl = curl_round(url);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak below to the current size
    const long rss_before = status_kib("VmRSS:");
    const auto ours = cache_round(list, d);
    if (!ours) {
      std::puts("download failed");
      return;
    }
    peak_growth = std::max(peak_growth, status_kib("VmHWM:") - rss_before);
    ratios.push_back(curl.seconds / ours->seconds);
    std::printf(
        "download 256 MiB: curl -o /dev/null %.3f s (CPU %.3f s), cache %.3f s (CPU %.3f s), "
        "ratio %.2f\n",
        curl.seconds, curl.cpu, ours->seconds, ours->cpu, ratios.back());
  }
  std::printf("  throughput ratio cache/curl, median of %d: %.2f (goal >= 0.8)\n", kRounds,
              median(ratios));
  std::printf("  peak resident growth %.1f MiB (goal <= 16)\n", peak_growth / 1024.0);

  // The hash alone, in memory on one core: however well the rest overlaps with the transfer, the
  // download cannot take less. Both CPU figures include the file server's sendfile; on a machine
  // with few cores their sum bounds the overlap as well.
  const std::string block(size_t{1} << 20, 'h');
  const auto hash_start = Clock::now();
  fq::offline::Sha256 hash;
  for (size_t done = 0; done < kBig; done += block.size()) hash.update(block);
  (void)hash.hex_digest();
  std::printf("  SHA-256 of 256 MiB alone %.3f s on %u cores\n", seconds(Clock::now() - hash_start),
              std::thread::hardware_concurrency());
}

// Best per-call time of each side over alternating rounds, so both see the same spells of load.
template <class Ours, class Base>
std::pair<double, double> best_of(int rounds, int per_round, Ours ours, Base base) {
  double best_ours = 1e9, best_base = 1e9;
  const auto time = [&](auto& f) {
    const auto start = Clock::now();
    for (int i = 0; i < per_round; ++i) f();
    return seconds(Clock::now() - start) / per_round;
  };
  for (int r = 0; r < rounds; ++r) {
    best_ours = std::min(best_ours, time(ours));
    best_base = std::min(best_base, time(base));
  }
  return {best_ours, best_base};
}

std::string pread_bytes(const fs::path& path, size_t offset, size_t length);

// A lookup as the page receives it: the answer, and its body to the last byte.
fq::net::awaitable<size_t> lookup_bytes(std::string id, std::optional<std::string> range) {
  auto answer = co_await fq::offline::attachment_lookup(std::move(id), std::move(range));
  if (!answer) co_return 0;
  if (!answer->body.streamed()) co_return answer->body.size();
  size_t total = 0;
  for (;;) {
    auto piece = co_await answer->body.stream()->next();
    if (!piece || piece->empty()) co_return total;
    total += piece->size();
  }
}

// The baseline runs on the runtime as well: a proxied request is already there when it looks up,
// so only the lookup's own costs (lock, blocking-pool hop, answer) are compared with pread.
fq::net::awaitable<size_t> pread_on_runtime(fs::path path, size_t offset, size_t length) {
  co_return pread_bytes(path, offset, length).size();
}

std::string pread_bytes(const fs::path& path, size_t offset, size_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string out;
  out.resize_and_overwrite(length, [&](char* p, size_t) {
    size_t got = 0;
    while (got < length) {
      const ssize_t n = ::pread(fd, p + got, length - got, static_cast<off_t>(offset + got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  });
  ::close(fd);
  return out;
}

void lookups(const fs::path& root, const std::string& big_sha) {
  std::string small(size_t{8} << 20, '\0');
  std::mt19937_64 rng(7);
  for (char& c : small) c = static_cast<char>(rng());
  const std::string small_sha = fq::offline::sha256_hex(small);
  std::ofstream(root / "blobs" / small_sha, std::ios::binary) << small;
  const std::string small_id = "1b7c1d2e-3f40-4a5b-8c6d-7e8f9a0b1c2d";
  fq::offline::reset_for_testing();
  (void)fq::offline::init(root);
  fq::offline::apply_list(
      {{kId, big_sha, "application/pdf", kBig}, {small_id, small_sha, "image/png", small.size()}},
      false);

  const fs::path big_path = root / "blobs" / big_sha, small_path = root / "blobs" / small_sha;
  const size_t at = 100 << 20, mib = 1 << 20;
  const std::string range = "bytes=" + std::to_string(at) + "-" + std::to_string(at + mib - 1);
  const auto [range_lookup, range_pread] = best_of(
      9, 100,
      [&] {
        if (wait(lookup_bytes(kId, range)) != mib) std::abort();
      },
      [&] {
        if (wait(pread_on_runtime(big_path, at, mib)) != mib) std::abort();
      });
  const auto [whole_lookup, whole_pread] = best_of(
      9, 20,
      [&] {
        if (wait(lookup_bytes(small_id, std::nullopt)) != small.size()) std::abort();
      },
      [&] {
        if (wait(pread_on_runtime(small_path, 0, small.size())) != small.size()) std::abort();
      });
  std::printf("lookup 1 MiB range of 256 MiB: %.1f us vs pread %.1f us, ratio %.2f (goal <= 1.3)\n",
              range_lookup * 1e6, range_pread * 1e6, range_lookup / range_pread);
  std::printf("lookup whole 8 MiB blob: %.1f us vs pread %.1f us, ratio %.2f (goal <= 1.3)\n",
              whole_lookup * 1e6, whole_pread * 1e6, whole_lookup / whole_pread);
}

}  // namespace

int main() {
  fq::net::start_runtime();
  const fs::path root =
      fs::temp_directory_path() / ("fq-offline-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path source = root / "source.bin";
  fq::offline::Sha256 sha;
  {
    std::ofstream out(source, std::ios::binary);
    std::mt19937_64 rng(1);
    std::string chunk(1 << 20, '\0');
    for (size_t done = 0; done < kBig; done += chunk.size()) {
      for (size_t i = 0; i < chunk.size(); i += 8) {
        const auto v = rng();
        std::memcpy(chunk.data() + i, &v, 8);
      }
      sha.update(chunk);
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  const std::string big_sha = sha.hex_digest();
  download(root, source, big_sha);
  lookups(root, big_sha);
  fs::remove_all(root);
  return 0;
}
