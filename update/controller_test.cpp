/*
 * Drives the update controller through its JSON endpoint and checks the status it reports, the
 * requests it sends and what reaches the installer. A test scripts replies by URL in a fake HTTP
 * client, posts an action, then runs the io_context on its own thread until a condition holds. An
 * install needs a release found by an earlier check, so offer() both serves the release and checks
 * for it. The controller's state is one record per process, so it must be reset before each new
 * init, including between the cases of a loop.
 */
#include "update/controller.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/fake/fake_app.hpp"
#include "update/endpoint.hpp"
#include "update/schedule.hpp"
#include "update/testing.hpp"
#include "update/updater.hpp"

namespace fq::update {
namespace {

using nlohmann::json;
using testing::FakeClient;
using testing::SigningKey;

constexpr const char* kManifestUrl = "https://downloads.test/downloads/latest.json";
constexpr const char* kInstallerUrl = "https://downloads.test/Fernquill-0.2.0.AppImage";
// The literal is split after \x7f because E is a hex digit and would otherwise join the escape.
// The explicit length 11 keeps the embedded NUL from ending the string early. In all 11 + 3000 + 9
// = 3020 bytes, the size the progress counters are compared with.
const std::string kAppImage = std::string(
                                  "\x7f"
                                  "ELF\x02\x01\x01\0AI\x02",
                                  11) +
                              std::string(3000, 'x') + "new build";

// Keeps what it was handed, since the update's temporary folder is gone afterwards.
class RecordingInstaller final : public platform::Installer {
 public:
  std::vector<std::string> installed;
  bool refuse = false;
  Result<void> install(const std::filesystem::path& package) override {
    // A refusal returns before anything is recorded, so `installed` lists accepted packages only.
    if (refuse) return fail("installer refused");
    installed.push_back(testing::read_file(package));
    return {};
  }
};

// Owns what the controller works with. Tests that loop over cases call reset_for_testing() and
// SetUp() by hand, which renews the controller's state but not client_, installer_ or exits_;
// scripted replies, recorded requests, installed packages and the exit count carry over unless the
// loop clears them.
class UpdateController : public ::testing::Test {
 protected:
  // One key pair serves the whole suite, since making one runs the external minisign tool.
  static void SetUpTestSuite() { key_ = new SigningKey(); }
  static void TearDownTestSuite() { delete key_; }

  void SetUp() override {
    Settings settings;
    settings.endpoints = {kManifestUrl};
    settings.pubkey = key_->pubkey();
    // On this build these are "linux-x86_64-appimage", then "linux-x86_64". The test manifests
    // list only the second, so the lookup has to fall through to it.
    settings.platform_keys = default_platform_keys();
    // The exit callback only counts, so a finished install can be observed without ending the test
    // process.
    init("0.1.12", std::make_shared<Updater>(
                       client_, std::move(settings), installer_, [this] { ++exits_; }, pool_));
  }
  void TearDown() override {
    // A download still paused by `hold` could never finish, and the wait below would time out.
    client_->hold = false;
    wait_until([] {
      // A successful install stays in `installing`, so waiting for idle alone would never end
      // after one.
      return state().status().phase == Phase::idle || state().status().phase == Phase::installing;
    });
    // Runs handlers that are already queued while the state record they may use still exists.
    io_.poll();
    reset_for_testing();
  }

  net::Answer call(std::string method, std::string body = {}) {
    std::optional<net::Answer> answer;
    boost::asio::co_spawn(io_, endpoint(app_, std::move(method), std::move(body)),
                          [&](std::exception_ptr e, net::Answer a) {
                            // Rethrowing from the completion handler carries the exception out
                            // through run_one_for and into the test that made the call.
                            if (e) std::rethrow_exception(e);
                            answer = std::move(a);
                          });
    wait_until([&] { return answer.has_value(); });
    // After a timeout there is no answer; status 0 then makes the caller's status check fail too.
    return answer ? std::move(*answer) : net::Answer{0, {}, {}};
  }
  json status() { return json::parse(call("GET").body.view()); }
  json ask(const char* action) {
    const auto answer = call("POST", std::string(R"({"action":")") + action + "\"}");
    EXPECT_EQ(answer.status, 200);
    return json::parse(answer.body.view());
  }

  template <class Pred>
  void wait_until(Pred done) {
    // Ten seconds bounds a hang. Reaching it records a non-fatal failure and returns, so the
    // caller goes on with the condition unmet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "timed out";
        return;
      }
      // Coroutines on io_ advance only inside this call. The 20 ms limit makes the loop test the
      // condition again even when no handler becomes ready.
      io_.run_one_for(std::chrono::milliseconds(20));
    }
  }
  // Installs to the end: failed, or handed over to the installer.
  void wait_for_install() {
    // Success is seen by the exit count because the phase does not return to idle. Idle also holds
    // when no install was started, and a count left from an earlier install ends the wait at once,
    // so loops must set exits_ back to 0.
    wait_until([&] { return state().status().phase == Phase::idle || exits_ > 0; });
  }

  void serve_manifest(const std::string& version, const std::string& signature,
                      const char* notes = nullptr) {
    json manifest = {{"version", version}, {"pub_date", "2026-12-01T10:00:00Z"}};
    if (notes) manifest["notes"] = notes;
    manifest["platforms"]["linux-x86_64"] = {{"url", kInstallerUrl}, {"signature", signature}};
    // Assigning a whole Reply also clears a failure or cut-off scripted earlier for this address.
    client_->replies[kManifestUrl] = {200, {}, {manifest.dump()}};
  }
  // A newer release on offer, its installer served in three chunks with a Content-Length.
  void offer(const std::string& bytes = kAppImage, std::optional<std::string> signature = {}) {
    serve_manifest("0.2.0", signature ? *signature : key_->sign(bytes), "Faster sync");
    FakeClient::Reply download{200, {{"Content-Length", std::to_string(bytes.size())}}, {}};
    // The default 3020 bytes become chunks of 1100, 1100 and 820.
    for (size_t at = 0; at < bytes.size(); at += 1100)
      download.chunks.push_back(bytes.substr(at, 1100));
    client_->replies[kInstallerUrl] = download;
    // The check is what makes the release pending. A failed ASSERT here leaves only this helper,
    // not the test that called it.
    ASSERT_EQ(ask("check")["last"], "available");
  }
  size_t requests_to(const char* url) const {
    return std::count_if(client_->requests.begin(), client_->requests.end(),
                         [&](const auto& r) { return r.url == url; });
  }

  static SigningKey* key_;
  boost::asio::io_context io_;
  // Without outstanding work the context would stop once its handlers ran out, and later
  // run_one_for calls would return at once without running anything. It is declared after io_
  // because it takes that executor.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  boost::asio::thread_pool pool_{1};
  std::shared_ptr<FakeClient> client_ = std::make_shared<FakeClient>();
  RecordingInstaller installer_;
  platform::fake::FakeApp app_;
  int exits_ = 0;
};
SigningKey* UpdateController::key_ = nullptr;

TEST_F(UpdateController, StatusRightAfterStart) {
  const auto answer = call("GET");
  EXPECT_EQ(answer.status, 200);
  // Compares the raw text, because parsing it into json would lose the member order that this test
  // fixes.
  EXPECT_EQ(
      answer.body.view(),
      R"({"current":"0.1.12","phase":"idle","last":"none","checkedAt":null,"available":null,"received":0,"total":null})");
  EXPECT_EQ(answer.headers,
            (net::Headers{{"Content-Type", "application/json"}, {"cache-control", "no-store"}}));
}

TEST_F(UpdateController, APackageManagedCopyNeitherChecksNorDownloads) {
  // A newer release is on offer, so a check that did run would show up as a request.
  serve_manifest("0.2.0", key_->sign(kAppImage));
  // SetUp has already created a self-installing controller, which must go before this init.
  reset_for_testing();
  init("0.1.12",
       std::make_shared<Updater>(
           client_, Settings{.endpoints = {kManifestUrl}}, installer_, [this] { ++exits_; }, pool_),
       Installs::by_package_manager);
  for (const char* action : {"check", "install"}) {
    const auto s = ask(action);
    EXPECT_EQ(s["last"], "packageManager") << action;
    EXPECT_EQ(s["phase"], "idle") << action;
    EXPECT_EQ(s["checkedAt"], nullptr) << action;
  }
  EXPECT_EQ(requests_to(kManifestUrl), 0u);
  EXPECT_EQ(status()["last"], "packageManager");
}

TEST_F(UpdateController, AskIsAnActionAsObjectOrOneElementArray) {
  struct Case {
    const char* body;
    std::optional<Action> action;
  };
  // Extra object members are ignored, but an array must hold exactly one element. Names are
  // case-sensitive, and text after the value or a missing brace rejects the whole body.
  const Case cases[] = {
      {R"({"action":"check"})", Action::check},
      {R"( ["install"] )", Action::install},
      {R"({"action":"check","force":true})", Action::check},
      {"", {}},
      {"{}", {}},
      {R"({"action":"download"})", {}},
      {R"({"action":"download_and_install"})", {}},
      {R"({"action":"Check"})", {}},
      {R"({"action":1})", {}},
      {"[]", {}},
      {R"(["check","now"])", {}},
      {R"("check")", {}},
      {R"({"action":"check"} {})", {}},
      {R"({"action":"check")", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ask(c.body), c.action) << c.body;

  // Copied into a string because the temporary answer that owns the viewed bytes dies at the end
  // of this statement.
  const std::string before(call("GET").body.view());
  for (const char* body : {"", R"({"action":"download"})"}) {
    const auto answer = call("POST", body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_TRUE(answer.body.empty());
    EXPECT_TRUE(answer.headers.empty());
  }
  EXPECT_EQ(call("GET").body.view(), before);
  EXPECT_TRUE(client_->requests.empty());
}

TEST_F(UpdateController, CheckResults) {
  const auto sig = key_->sign(kAppImage);
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* last;
    bool checked;
  };
  // An answer that was read and understood sets checkedAt, even when the offered version is lower.
  // Transport failures, before or during the body, give "offline"; a bad status or an unusable
  // manifest gives "failed". Neither kind sets a time on a fresh state.
  const Case cases[] = {
      {"no content",
       [&] {
         client_->replies[kManifestUrl] = {204, {}, {}};
       },
       "upToDate", true},
      {"same version", [&] { serve_manifest("0.1.12", sig); }, "upToDate", true},
      {"lower version", [&] { serve_manifest("0.1.9", sig); }, "upToDate", true},
      {"server error",
       [&] {
         client_->replies[kManifestUrl] = {500, {}, {"{}"}};
       },
       "failed", false},
      {"manifest without signature",
       [&] {
         client_->replies[kManifestUrl] = {200, {}, {R"({"version":"0.2.0","url":"u"})"}};
       },
       "failed", false},
      {"not JSON",
       [&] {
         client_->replies[kManifestUrl] = {200, {}, {"<html>"}};
       },
       "failed", false},
      {"no connection",
       [&] {
         // Sets only `fails` on the reply left by the previous case; the fake client looks at it
         // before the status and body.
         client_->replies[kManifestUrl].fails =
             net::ClientFailure{net::ClientFailure::Kind::send, "could not resolve host"};
       },
       "offline", false},
      {"body cut off",
       [&] {
         client_->replies[kManifestUrl] = {200, {}, {"{\"ver"}, {}, true};
       },
       "offline", false},
  };
  for (const auto& c : cases) {
    reset_for_testing();
    SetUp();
    // The client outlives the reset, so earlier requests would break the count of one below.
    client_->requests.clear();
    c.serve();
    const auto s = ask("check");
    EXPECT_EQ(s["phase"], "idle") << c.name;
    EXPECT_EQ(s["last"], c.last) << c.name;
    EXPECT_EQ(s["checkedAt"].is_number_integer(), c.checked) << c.name;
    EXPECT_TRUE(s["available"].is_null()) << c.name;
    ASSERT_EQ(client_->requests.size(), 1u) << c.name;
    EXPECT_EQ(client_->requests[0].method, "GET");
    EXPECT_EQ(net::find_header(client_->requests[0].headers, "accept"), "application/json");
  }
}

TEST_F(UpdateController, NewerReleaseIsOfferedAndSurvivesAnOfflineCheck) {
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  offer();
  const auto found = status();
  EXPECT_EQ(found["available"], (json{{"version", "0.2.0"}, {"notes", "Faster sync"}}));
  EXPECT_GE(found["checkedAt"].get<int64_t>(), before);

  client_->replies[kManifestUrl].fails =
      net::ClientFailure{net::ClientFailure::Kind::send, "network unreachable"};
  // Being offline says nothing new about the release, so the result, the offer and the time of the
  // last successful check all stay.
  const auto offline = ask("check");
  EXPECT_EQ(offline["last"], "available");
  EXPECT_EQ(offline["available"], found["available"]);
  EXPECT_EQ(offline["checkedAt"], found["checkedAt"]);

  // Any other failure is reported, yet the release stays installable.
  client_->replies[kManifestUrl] = {503, {}, {}};
  EXPECT_EQ(ask("check")["last"], "failed");
  client_->replies[kManifestUrl].fails.reset();
  ask("install");
  wait_for_install();
  EXPECT_EQ(installer_.installed.size(), 1u);
}

TEST_F(UpdateController, UpToDateCheckWithdrawsAnEarlierOffer) {
  offer();
  client_->replies[kManifestUrl] = {204, {}, {}};
  const auto s = ask("check");
  EXPECT_EQ(s["last"], "upToDate");
  EXPECT_TRUE(s["available"].is_null());
  // The installer's reply is still scripted, so the zero below shows that the pending release was
  // dropped, not that the download failed.
  ask("install");
  EXPECT_EQ(requests_to(kInstallerUrl), 0u);
}

TEST_F(UpdateController, InstallWithNothingPendingChangesNothing) {
  const std::string before(call("GET").body.view());
  const auto answer = call("POST", R"(["install"])");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.view(), before);
  EXPECT_TRUE(client_->requests.empty());
}

TEST_F(UpdateController, InstallDownloadsVerifiesAndHandsOverTheInstaller) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    // The first pass ends in `installing`, where a new check would be ignored, so the second needs
    // a fresh state.
    reset_for_testing();
    SetUp();
    installer_.installed.clear();
    // Otherwise the second pass would find the count at 1 and stop waiting before its install had
    // finished.
    exits_ = 0;
    offer(kAppImage, key_->sign(kAppImage, legacy));
    const auto started = ask("install");
    EXPECT_EQ(started["phase"], "downloading");
    EXPECT_EQ(started["received"], 0);
    wait_for_install();

    const auto download = client_->requests.back();
    EXPECT_EQ(download.url, kInstallerUrl);
    EXPECT_EQ(net::find_header(download.headers, "accept"), "application/octet-stream");
    EXPECT_EQ(installer_.installed, std::vector<std::string>{kAppImage});
    EXPECT_EQ(exits_, 1);
    const auto s = status();
    EXPECT_EQ(s["phase"], "installing");
    EXPECT_EQ(s["received"], kAppImage.size());
    EXPECT_EQ(s["total"], kAppImage.size());
  }
}

TEST_F(UpdateController, ProgressIsPublishedPerChunkAndChecksWaitMeanwhile) {
  offer();
  client_->replies[kInstallerUrl].headers.clear();  // no Content-Length
  // Pauses the stream after its first chunk, so the counters can be read at a known point: 1100 of
  // 3020 bytes.
  client_->hold = true;
  ask("install");
  wait_until([&] { return state().status().received > 0; });

  const auto during = status();
  EXPECT_EQ(during["phase"], "downloading");
  EXPECT_EQ(during["received"], 1100);
  EXPECT_TRUE(during["total"].is_null());
  const size_t manifest_requests = requests_to(kManifestUrl);
  // Requests made during a download answer 200 with the current status and start nothing, as the
  // unchanged request counts confirm.
  EXPECT_EQ(ask("check")["phase"], "downloading");
  EXPECT_EQ(ask("install")["phase"], "downloading");
  EXPECT_EQ(requests_to(kManifestUrl), manifest_requests);
  EXPECT_EQ(requests_to(kInstallerUrl), 1u);

  client_->hold = false;
  wait_for_install();
  const auto after = status();
  EXPECT_EQ(after["received"], kAppImage.size());
  EXPECT_TRUE(after["total"].is_null());
  EXPECT_EQ(installer_.installed.size(), 1u);
}

TEST_F(UpdateController, FailedInstallsKeepCountersAndTheOffer) {
  // Same length with a different last byte, so the size still matches Content-Length and only the
  // signature can tell them apart.
  const std::string other = kAppImage.substr(0, kAppImage.size() - 1) + "!";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* last;
    uint64_t received;
    json total;
  };
  const uint64_t size = kAppImage.size();
  // The counters stay where the attempt stopped. Two chunks give 2200 of 3020, while a 404 body is
  // not counted at all. The total is null when no Content-Length was received.
  const Case cases[] = {
      {"download answered 404",
       [&] {
         client_->replies[kInstallerUrl] = {404, {}, {"gone"}};
       },
       "failed", 0, nullptr},
      {"connection lost mid-body",
       [&] {
         auto& r = client_->replies[kInstallerUrl];
         r.chunks.resize(2);
         r.broken_after_chunks = true;
       },
       "offline", 2200, size},
      {"no connection",
       [&] {
         client_->replies[kInstallerUrl].fails =
             net::ClientFailure{net::ClientFailure::Kind::send, "connection refused"};
       },
       "offline", 0, nullptr},
      {"tampered installer", [&] { client_->replies[kInstallerUrl].chunks = {other}; }, "failed",
       size, size},
      {"not an AppImage",
       [&] {
         const std::string exe = "MZ windows installer";
         // The signature is valid for these 20 bytes, so the refusal comes from the kind of file.
         // The second check is needed to replace the pending release, which still carries the
         // signature of the earlier offer.
         serve_manifest("0.2.0", key_->sign(exe));
         ask("check");
         client_->replies[kInstallerUrl] = {200, {}, {exe}};
       },
       "failed", 20, nullptr},
      {"installer refuses", [&] { installer_.refuse = true; }, "failed", size, size},
  };
  for (const auto& c : cases) {
    reset_for_testing();
    SetUp();
    installer_.refuse = false;
    offer();
    c.arrange();
    ask("install");
    wait_for_install();
    const auto s = status();
    EXPECT_EQ(s["phase"], "idle") << c.name;
    EXPECT_EQ(s["last"], c.last) << c.name;
    EXPECT_EQ(s["received"], c.received) << c.name;
    EXPECT_EQ(s["total"], c.total) << c.name;
    EXPECT_FALSE(s["available"].is_null()) << c.name;
    EXPECT_TRUE(installer_.installed.empty()) << c.name;
    EXPECT_EQ(exits_, 0) << c.name;
  }
}

TEST_F(UpdateController, WrongKeyNeverReachesTheInstaller) {
  SigningKey stranger;
  // The offer succeeds although the key is wrong: a check does not verify the signature, which is
  // tested against the downloaded bytes during install.
  offer(kAppImage, stranger.sign(kAppImage));
  ask("install");
  wait_for_install();
  EXPECT_EQ(status()["last"], "failed");
  EXPECT_TRUE(installer_.installed.empty());
}

TEST_F(UpdateController, ScheduledCheckRunsTheSameCheck) {
  client_->replies[kManifestUrl] = {204, {}, {}};
  boost::asio::co_spawn(
      io_, run_schedule({std::chrono::milliseconds(1), std::chrono::hours(1)}, scheduled_check),
      boost::asio::detached);
  wait_until([] { return state().status().last == Last::up_to_date; });
  EXPECT_EQ(requests_to(kManifestUrl), 1u);
}

}  // namespace
}  // namespace fq::update
