// The update flow over real HTTP: the shared client against a download site on loopback.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/http_client.hpp"
#include "net/testing/fake_upstream.hpp"
#include "platform/fake/fake_app.hpp"
#include "update/controller.hpp"
#include "update/endpoint.hpp"
#include "update/testing.hpp"
#include "update/updater.hpp"

namespace fq::update {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The explicit length 11 keeps the embedded NUL, which would otherwise end the string. The literal
// is split after \x7f because E is a hex digit and would join the escape. In all there are 11 +
// 200000 = 200011 bytes, the length announced in the broken connection test.
const std::string kAppImage = std::string(
                                  "\x7f"
                                  "ELF\x02\x01\x01\0AI\x02",
                                  11) +
                              std::string(200000, 'z');

// Each test gets its own runtime, site and app, while one signing key serves the whole suite.
// SetUp installs an updater whose exit callback only counts, so the process lives on to be
// inspected.
class UpdateOverHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { key_ = new testing::SigningKey(); }
  static void TearDownTestSuite() { delete key_; }

  void SetUp() override {
    Settings settings;
    settings.endpoints = {site_.url() + "/downloads/latest.json"};
    settings.pubkey = key_->pubkey();
    settings.platform_keys = default_platform_keys();
    init("0.1.12",
         std::make_shared<Updater>(
             net::HttpClient::create({.connect_timeout = 2s}).value(), std::move(settings),
             app_.installer_, [this] { ++exits_; }, runtime_.blocking()));
  }
  void TearDown() override {
    // A download still running would use the runtime and the counter of this fixture, so it has to
    // end before the state is reset and the members go.
    wait_until([] { return state().status().phase != Phase::downloading; });
    reset_for_testing();
  }

  // Blocks the test thread on the future while the coroutine runs on the runtime's own threads.
  json ask(const char* action) {
    const auto answer =
        boost::asio::co_spawn(runtime_.executor(),
                              endpoint(app_, "POST", std::string("[\"") + action + "\"]"),
                              boost::asio::use_future)
            .get();
    EXPECT_EQ(answer.status, 200);
    return json::parse(answer.body.view());
  }
  // ASSERT_LT needs a function returning void and leaves only this helper, so after a timeout the
  // caller's remaining checks still run.
  template <class Pred>
  void wait_until(Pred done) {
    for (auto deadline = std::chrono::steady_clock::now() + 20s; !done();) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
      std::this_thread::sleep_for(10ms);
    }
  }
  // The manifest names the installer on the same site; the installer comes as `download`.
  void serve(std::string download) {
    // The signature covers the full kAppImage whatever `download` holds, so a test can break the
    // transfer while the manifest stays valid.
    const json manifest = {{"version", "0.2.0"},
                           {"url", site_.url() + "/Fernquill.AppImage"},
                           {"signature", key_->sign(kAppImage)}};
    // Captured by copy, because the handler runs after serve has returned.
    site_.set_handler([manifest, download](const net::testing::Received& r) {
      if (r.target == "/downloads/latest.json")
        return net::testing::answer(200, {{"Content-Type", "application/json"}}, manifest.dump());
      // `download` is a complete raw response with its status line, which lets a test choose the
      // framing or cut the body short.
      return net::testing::Reply{download, true};
    });
  }

  static testing::SigningKey* key_;
  net::Runtime runtime_{2, 1};
  net::testing::FakeUpstream site_;
  platform::fake::FakeApp app_;
  // Atomic because the updater's callback raises it while the test thread polls it.
  std::atomic<int> exits_ = 0;
};
testing::SigningKey* UpdateOverHttp::key_ = nullptr;

TEST_F(UpdateOverHttp, NoContentMeansUpToDate) {
  site_.set_handler([](const auto&) { return net::testing::answer(204); });
  // The endpoint awaits the check, so this first answer already carries the result.
  EXPECT_EQ(ask("check")["last"], "upToDate");
  const auto received = site_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(net::find_header(received[0].headers, "accept"), "application/json");
}

TEST_F(UpdateOverHttp, ChunkedDownloadWithoutLengthIsInstalled) {
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The 200011 bytes make four chunks of 50000, each headed "c350", and a last one of 11, headed
  // "b".
  for (size_t at = 0; at < kAppImage.size(); at += 50000) {
    const auto piece = kAppImage.substr(at, 50000);
    chunked += fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
  }
  serve(chunked + "0\r\n\r\n");
  EXPECT_EQ(ask("check")["last"], "available");
  ask("install");
  // Idle is accepted too, so a failed install ends the wait at once and shows up in the checks
  // below instead of running into the deadline.
  wait_until([&] { return exits_ > 0 || state().status().phase == Phase::idle; });

  const auto s = state().status();
  EXPECT_EQ(s.phase, Phase::installing);
  EXPECT_EQ(s.received, kAppImage.size());
  // Chunked framing announces no length, so the total stays empty although every byte is counted.
  EXPECT_EQ(s.total, std::nullopt);
  EXPECT_EQ(app_.installer_.installed.size(), 1u);
  EXPECT_EQ(exits_, 1);
}

TEST_F(UpdateOverHttp, FailuresOfTheSiteAndOfTheConnection) {
  // Only the installer request gets the 404; the manifest is still served, so the check can find a
  // release.
  serve(net::testing::response(404, {}, "not here"));
  ask("check");
  ask("install");
  wait_until([] { return state().status().phase == Phase::idle; });
  EXPECT_EQ(state().status().last, Last::failed);

  // A body cut off before its announced length: the connection broke, not the release.
  serve("HTTP/1.1 200 OK\r\nContent-Length: 200011\r\n\r\n" + kAppImage.substr(0, 1000));
  // No check is repeated: the install starts again from idle after the earlier failure.
  ask("install");
  wait_until([] { return state().status().phase == Phase::idle; });
  EXPECT_EQ(state().status().last, Last::offline);
  // The total comes from the header, even though only 1000 bytes arrived.
  EXPECT_EQ(state().status().total, 200011u);
  EXPECT_TRUE(app_.installer_.installed.empty());
}

// Destroying the listener at the end of the inner scope leaves an address where nothing answers,
// and the URL copied into the settings outlives it.
TEST(UpdateOverHttpOffline, NoConnectionIsOffline) {
  net::Runtime runtime{1, 1};
  platform::fake::FakeApp app;
  Settings settings;
  {
    net::testing::FakeUpstream closed;  // a port that was just free
    settings.endpoints = {closed.url() + "/downloads/latest.json"};
  }
  init("0.1.12",
       std::make_shared<Updater>(
           net::HttpClient::create().value(), settings, app.installer_, [] {}, runtime.blocking()));
  const auto answer =
      boost::asio::co_spawn(runtime.executor(), endpoint(app, "POST", "[\"check\"]"),
                            boost::asio::use_future)
          .get();
  EXPECT_EQ(json::parse(answer.body.view())["last"], "offline");
  // Reset comes before the locals are destroyed, since the updater was built on this runtime and
  // app.
  reset_for_testing();
}

}  // namespace
}  // namespace fq::update
