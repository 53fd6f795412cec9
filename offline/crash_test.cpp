// The development host killed with SIGKILL in the middle of a download, then started again on
// the same folders: no half-written file ever carries a blob name, and the download resumes.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/files.hpp"
#include "devhost/testing/devhost_process.hpp"
#include "net/testing/fake_upstream.hpp"
#include "offline/sha256.hpp"

namespace fq::offline {
namespace {

namespace http = boost::beast::http;
namespace fs = std::filesystem;

const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The host of one run of the program on `root`'s folders.
class Devhost : public devhost::testing::DevhostProcess {
 public:
  Devhost(const fs::path& root, const std::string& service)
      : DevhostProcess(FQ_DEVHOST_PATH, root, service) {}
};

template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(CrashSafety, AKilledDownloadLeavesNoBlobAndResumesAfterARestart) {
  const fs::path root =
      fs::temp_directory_path() / ("fq-offline-crash-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path blobs = root / "cache" / "app.fernquill.desktop" / "blobs";
  std::string body(4 << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 4096);
  const std::string sha = sha256_hex(body), part = sha + ".part";

  // First the service sends half the file and then holds the connection open.
  net::testing::FakeUpstream upstream([&](const net::testing::Received&) {
    std::string bytes = net::testing::response(200, {{"content-type", "application/pdf"}}, body);
    bytes.resize(bytes.size() - body.size() / 2);
    return net::testing::Reply{bytes, false, true};
  });
  const std::string list = R"({"files":[{"id":")" + kId + R"(","sha256":")" + sha +
                           R"(","mime":"application/pdf","size":)" + std::to_string(body.size()) +
                           "}]}";
  {
    Devhost host(root, upstream.url());
    ASSERT_TRUE(host.started());
    ASSERT_EQ(host.call(http::verb::post, "/_shell/offline", list).result_int(), 200);
    ASSERT_TRUE(eventually([&] {
      std::error_code ec;
      return fs::file_size(blobs / part, ec) >= body.size() / 4 && !ec;
    }));
    host.kill(SIGKILL);
  }
  EXPECT_FALSE(fs::exists(blobs / sha));
  EXPECT_TRUE(fs::exists(blobs / part));

  upstream.set_handler([&](const net::testing::Received&) {
    return net::testing::answer(200, {{"content-type", "application/pdf"}}, body);
  });
  Devhost host(root, upstream.url());
  ASSERT_TRUE(host.started());
  EXPECT_FALSE(fs::exists(blobs / part));
  // The index kept the list; nothing downloads until the web UI sends one again.
  EXPECT_EQ(
      host.call(http::verb::get, "/_shell/offline").body(),
      R"({"total":1,"ready":0,"failed":0,"bytesTotal":4194304,"bytesReady":0,"waiting":false})");
  ASSERT_EQ(host.call(http::verb::post, "/_shell/offline", R"({"files":[]})").result_int(), 200);
  EXPECT_TRUE(eventually([&] {
    return host.call(http::verb::get, "/_shell/offline").body().find(R"("ready":1)") !=
           std::string::npos;
  }));
  EXPECT_EQ(files::read_all(blobs / sha), body);

  // From now on the proxy answers the attachment from disk, without asking the service.
  const size_t asked = upstream.received().size();
  std::string upper_id = kId;
  for (char& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto hit = host.call(http::verb::get, "/api/attachments/" + upper_id + "/raw");
  EXPECT_EQ(hit.result_int(), 200);
  EXPECT_EQ(hit["x-notes-cache"], "hit");
  EXPECT_EQ(hit[http::field::content_type], "application/pdf");
  EXPECT_TRUE(hit.body() == body);
  EXPECT_EQ(upstream.received().size(), asked);
  host.kill(SIGTERM);
  fs::remove_all(root);
}

}  // namespace
}  // namespace fq::offline
