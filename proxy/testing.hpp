#pragma once
// A set-up for the proxy's tests: a temporary data and cache folder, a fake platform with its
// in-memory vault, the session store loaded from them and a proxy state with a real client.

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/http_client.hpp"
#include "offline/state.hpp"
#include "platform/fake/fake_app.hpp"
#include "proxy/session_store.hpp"
#include "proxy/state.hpp"

namespace fq::proxy::testing {

namespace fs = std::filesystem;
inline constexpr std::string_view kIdentifier = "app.fernquill.desktop";
inline constexpr std::string_view kSessionTarget = "session.app.fernquill.desktop";
inline constexpr std::string_view kTrustTarget = "mfa-trust.app.fernquill.desktop";

class SessionFixture {
 public:
  SessionFixture() {
    net::start_runtime(2);  // the blocking pool the proxy uses; a second start keeps the first
    root_ = fs::temp_directory_path() /
            ("fq-proxy-" + std::to_string(::getpid()) + "-" + std::to_string(++counter()));
    fs::remove_all(root_);
    fs::create_directories(data());
    (void)offline::init(root_ / "cache");
  }
  ~SessionFixture() {
    proxy::reset_for_testing();
    session::reset_for_testing();
    offline::reset_for_testing();
    fs::remove_all(root_);
  }

  fs::path data() const { return root_ / "data"; }
  fs::path file(std::string_view name) const { return data() / name; }
  fs::path blobs() const { return root_ / "cache" / "blobs"; }
  void write_file(std::string_view name, std::string_view text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::optional<std::string> read_file(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs `load session` with its vault part inline, creating the proxy state between the two as
  // set-up does; the token the slot holds then.
  std::optional<std::string> start(std::string base_url = "http://127.0.0.1:9",
                                   Limits limits = {}) {
    auto token = session::load(app_, data(), kIdentifier);
    auto s = std::make_unique<State>();
    s->service_base_url = std::move(base_url);
    s->client = net::HttpClient::create({.connect_timeout = std::chrono::seconds(2)}).value();
    if (token)
      s->token.set(token);
    else
      s->token.begin_wait();
    s->limits = limits;
    proxy::init(std::move(s));
    session::finish_load(launch_);
    return proxy::state().token.get();
  }
  // Vault work runs where the test says: inline unless a test holds it.
  session::Launch launch_ = [](std::move_only_function<void()> work) { work(); };
  // A second start of the shell in the same folders.
  std::optional<std::string> restart() {
    proxy::reset_for_testing();
    session::reset_for_testing();
    return start();
  }

  template <class T>
  static T run(net::awaitable<T> task) {
    return boost::asio::co_spawn(net::runtime().executor(), std::move(task),
                                 boost::asio::use_future)
        .get();
  }

  platform::fake::FakeApp app_;
  platform::fake::FakeVault& vault_ = app_.vault_;

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path root_;
};

}  // namespace fq::proxy::testing
