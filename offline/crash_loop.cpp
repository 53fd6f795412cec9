// fq_crash_loop [--rounds N] [--seed S]
// Starts the development host on one profile again and again, drives attachment downloads,
// proxied attachment answers (which the cache stores), lists and sign-outs against a local
// upstream, and kills the host with SIGKILL at a random moment of each round: anywhere, or a
// random instant after a download or a store of a proxied answer began. After every kill
// and after every start it checks what a crash may never leave behind:
//   - no blob name holds bytes that do not hash to it;
//   - "index.json", when present, parses;
//   - after a start, no ".part" or ".keep.part" file is left;
//   - after a start, the cache answers every ready attachment from disk, and counts exactly the
//     wanted blobs on disk as ready.
// Prints the seed, so a failing run can be replayed, and the rounds per minute.

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "devhost/testing/devhost_process.hpp"
#include "net/testing/fake_upstream.hpp"
#include "offline/index_file.hpp"
#include "offline/sha256.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using fq::devhost::testing::DevhostProcess;
using fq::net::testing::FakeUpstream;
using fq::net::testing::Received;
using fq::net::testing::Reply;

struct Attachment {
  std::string id;
  std::string bytes;
  std::string sha;
};

// Sizes from empty to a few megabytes, so that kills land before, inside and after downloads.
std::vector<Attachment> make_attachments(std::mt19937_64& rng) {
  const size_t sizes[] = {0,       1,       700,     64 << 10, 300 << 10,
                          1 << 20, 2 << 20, 3 << 20, 5 << 20,  8 << 20};
  std::vector<Attachment> out;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    Attachment a;
    char id[64];  // room for the widest values the format could write
    std::snprintf(id, sizeof id, "%08zx-c0de-4000-8000-%012llx", i,
                  static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
    a.id = id;
    a.bytes.resize(sizes[i]);
    for (char& c : a.bytes) c = static_cast<char>(rng());
    a.sha = fq::offline::sha256_hex(a.bytes);
    out.push_back(std::move(a));
  }
  return out;
}

// The service: attachments mostly whole, sometimes cut off and held, failed or wrong.
class Upstream {
 public:
  Upstream(const std::vector<Attachment>& attachments, uint64_t seed)
      : attachments_(attachments),
        rng_(seed),
        server_([this](const Received& r) { return answer(r); }) {}

  std::string url() const { return server_.url(); }
  void set_checking(bool checking) { checking_ = checking; }

 private:
  Reply answer(const Received& r) {
    if (r.target == "/auth/sign-out") return fq::net::testing::answer(200, {}, "{}");
    for (const Attachment& a : attachments_) {
      if (r.target != "/api/attachments/" + a.id + "/raw") continue;
      // While the cache is checked, only the cache may answer.
      if (checking_) return fq::net::testing::answer(503);
      const headers_t headers{{"content-type", "application/octet-stream"}};
      int roll = 0;
      {
        std::lock_guard lock(mutex_);
        roll = static_cast<int>(rng_() % 100);
      }
      if (roll < 70) return fq::net::testing::answer(200, headers, a.bytes);
      if (roll < 85) {
        std::string bytes = fq::net::testing::response(200, headers, a.bytes);
        bytes.resize(bytes.size() - a.bytes.size() / 2);
        return Reply{bytes, false, true};
      }
      if (roll < 95) return fq::net::testing::answer(500);
      std::string wrong = a.bytes + "x";
      return fq::net::testing::answer(200, headers, wrong);
    }
    return fq::net::testing::answer(404);
  }

  using headers_t = fq::net::Headers;
  const std::vector<Attachment>& attachments_;
  std::mutex mutex_;
  std::mt19937_64 rng_;
  std::atomic<bool> checking_ = false;
  FakeUpstream server_;
};

struct Failure {
  std::string what;
};

void require(bool condition, const std::string& what) {
  if (!condition) throw Failure{what};
}

std::string list_body(const std::vector<Attachment>& attachments, std::mt19937_64& rng) {
  std::string out = R"({"files":[)";
  bool first = true;
  for (const Attachment& a : attachments) {
    if (rng() % 3 == 0) continue;
    if (!first) out += ',';
    first = false;
    out += R"({"id":")" + a.id + R"(","sha256":")" + a.sha +
           R"(","mime":"application/octet-stream","size":)" + std::to_string(a.bytes.size()) + "}";
  }
  out += "]";
  if (rng() % 4 == 0) out += R"(,"complete":true)";
  return out + "}";
}

// Where the kills landed, as the files left behind tell.
struct Leftovers {
  int downloads = 0;     // rounds that left a ".part" file
  int stores = 0;        // rounds that left a ".keep.part" file
  int index_writes = 0;  // rounds that left "index.json.tmp"
  size_t blobs = 0;      // blobs on disk, summed over the rounds
};

// What is on disk after a kill: every blob name holds its content; the index parses.
void check_after_kill(const fs::path& blobs, const std::vector<Attachment>& attachments,
                      Leftovers* seen = nullptr) {
  if (!fs::exists(blobs)) return;  // killed inside a wipe, between removal and re-creation
  bool part = false, keep = false;
  for (const auto& entry : fs::directory_iterator(blobs)) {
    const std::string name = entry.path().filename().string();
    keep |= name.ends_with(".keep.part");
    part |= name.ends_with(".part") && !name.ends_with(".keep.part");
    if (seen && name == "index.json.tmp") ++seen->index_writes;
    if (name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string::npos) {
      const auto bytes = fq::files::read_all(entry.path());
      require(bytes.has_value(), "a blob cannot be read: " + name);
      require(fq::offline::sha256_hex(*bytes) == name, "a blob holds other bytes: " + name);
      bool known = false;
      for (const Attachment& a : attachments) known |= a.sha == name;
      require(known, "a blob of content never served: " + name);
      if (seen) ++seen->blobs;
    }
  }
  if (seen) {
    seen->downloads += part;
    seen->stores += keep;
  }
  if (fs::exists(blobs / "index.json")) {
    const auto text = fq::files::read_all(blobs / "index.json");
    require(text && fq::offline::parse_index(*text).has_value(), "index.json does not parse");
  }
}

// What a start leaves: no partial file, and every wanted blob on disk answered from the cache.
void check_after_start(const DevhostProcess& host, const fs::path& blobs,
                       const std::vector<Attachment>& attachments, Upstream& upstream) {
  check_after_kill(blobs, attachments);
  for (const auto& entry : fs::directory_iterator(blobs))
    require(!entry.path().filename().string().ends_with(".part"),
            "a partial file survived the start: " + entry.path().filename().string());

  std::set<std::string> wanted;
  if (fs::exists(blobs / "index.json")) {
    const auto index = fq::offline::parse_index(*fq::files::read_all(blobs / "index.json"));
    for (const auto& ref : *index) wanted.insert(ref.sha256);
  }
  upstream.set_checking(true);
  size_t ready = 0;
  for (const Attachment& a : attachments) {
    if (!wanted.contains(a.sha) || !fs::exists(blobs / a.sha)) continue;
    ++ready;
    const auto answer = host.call(http::verb::get, "/api/attachments/" + a.id + "/raw");
    require(answer.result_int() == 200 && answer["x-notes-cache"] == "hit",
            "a ready attachment is not answered from the cache: " + a.id);
    require(fq::offline::sha256_hex(answer.body()) == a.sha, "the cache answered other bytes");
  }
  upstream.set_checking(false);
  const std::string status = host.call(http::verb::get, "/_shell/offline").body();
  require(status.find("\"ready\":" + std::to_string(ready) + ",") != std::string::npos,
          "status " + status + " does not count the " + std::to_string(ready) +
              " wanted blobs on disk");
}

// Requests as the web UI makes them, until the host is gone. Aimed at stores, the driver first
// wants every attachment, then keeps asking the proxy for those not yet on disk.
struct Driver {
  std::atomic<bool> stop = false;
};

enum class Aim { anywhere, download, store };

// Tells when a file with a given ending appears in the blobs folder.
class CreatedFiles {
 public:
  explicit CreatedFiles(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE);
  }
  ~CreatedFiles() {
    if (fd_ >= 0) ::close(fd_);
  }
  CreatedFiles(const CreatedFiles&) = delete;
  CreatedFiles& operator=(const CreatedFiles&) = delete;

  // False when no such file appeared in time.
  bool wait_for(std::string_view ending, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    alignas(inotify_event) char buffer[4096];
    while (fd_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string_view name = event->len ? event->name : "";
        // A download's ".part" is any ".part" but a store's ".keep.part".
        if (name.ends_with(ending) && (ending == ".keep.part" || !name.ends_with(".keep.part")))
          return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  int fd_;
};

void drive(const DevhostProcess& host, const std::vector<Attachment>& attachments,
           const fs::path& blobs, bool aimed, uint64_t seed, Driver& driver) {
  std::mt19937_64 rng(seed);
  try {
    if (aimed) {
      std::string all = R"({"files":[)";
      for (const Attachment& a : attachments)
        all += (all.back() == '[' ? "" : ",") +
               (R"({"id":")" + a.id + R"(","sha256":")" + a.sha + R"(","mime":"application/pdf"})");
      host.call(http::verb::post, "/_shell/offline", all + "]}");
    }
    while (!driver.stop) {
      const int roll = static_cast<int>(rng() % 100);
      if (aimed) {
        const Attachment& a = attachments[rng() % attachments.size()];
        if (fs::exists(blobs / a.sha)) continue;
        host.call(http::verb::get, "/api/attachments/" + a.id + "/raw");
      } else if (roll < 30) {
        host.call(http::verb::post, "/_shell/offline", list_body(attachments, rng));
      } else if (roll < 85) {
        const Attachment& a = attachments[rng() % attachments.size()];
        host.call(http::verb::get, "/api/attachments/" + a.id + "/raw");
      } else if (roll < 98) {
        host.call(http::verb::get, "/_shell/offline");
      } else {
        host.call(http::verb::post, "/auth/sign-out");
      }
    }
  } catch (const std::exception&) {
    // The host was killed under the request.
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 100;
  uint64_t seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--rounds")
      rounds = std::atoi(argv[i + 1]);
    else if (name == "--seed")
      seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::printf("crash loop: %d rounds, seed %llu\n", rounds, static_cast<unsigned long long>(seed));
  std::fflush(stdout);

  std::mt19937_64 rng(seed);
  const auto attachments = make_attachments(rng);
  Upstream upstream(attachments, rng());
  const fs::path root = fs::temp_directory_path() / ("fq-crash-loop-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path blobs = root / "cache" / "app.fernquill.desktop" / "blobs";

  const auto began = std::chrono::steady_clock::now();
  int round = 0;
  Leftovers seen;
  try {
    for (round = 1; round <= rounds; ++round) {
      DevhostProcess host(FQ_DEVHOST_PATH, root, upstream.url());
      require(host.started(), "the host did not start");
      check_after_start(host, blobs, attachments, upstream);

      // A third of the kills land anywhere; a third right after a download opened its ".part"
      // file; a third right after the cache began to store a proxied answer.
      const Aim aim = static_cast<Aim>(round % 3);
      CreatedFiles created(blobs);
      Driver driver;
      std::thread thread(drive, std::cref(host), std::cref(attachments), std::cref(blobs),
                         aim == Aim::store, rng(), std::ref(driver));
      if (aim == Aim::anywhere) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 600));
      } else {
        created.wait_for(aim == Aim::store ? ".keep.part" : ".part",
                         std::chrono::milliseconds(1500));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
      }
      host.kill(SIGKILL);
      driver.stop = true;
      thread.join();
      check_after_kill(blobs, attachments, &seen);
    }
  } catch (const Failure& f) {
    std::fprintf(stderr, "crash loop FAILED in round %d (seed %llu): %s\n", round,
                 static_cast<unsigned long long>(seed), f.what.c_str());
    std::fprintf(stderr, "the folders are kept in %s\n", root.c_str());
    return 1;
  }
  const double minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / 60;
  std::printf("crash loop: %d rounds clean in %.1f s, %.0f rounds per minute\n", rounds,
              minutes * 60, rounds / minutes);
  std::printf(
      "kills that cut off a download: %d, a stored answer: %d, an index write: %d; "
      "%.1f blobs on disk after a kill on average\n",
      seen.downloads, seen.stores, seen.index_writes, static_cast<double>(seen.blobs) / rounds);
  fs::remove_all(root);
  return 0;
}
