// Runs the real development host and talks to it over HTTP.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace fs = std::filesystem;

class Devhost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("fq-devhost-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
      ::setenv("NOTES_SERVER", "http://127.0.0.1:9", 1);
      ::setenv("NOTES_SYNC", "https://127.0.0.1:10", 1);
      ::execl(FQ_DEVHOST_PATH, FQ_DEVHOST_PATH, "--port", "0", nullptr);
      _exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    url_ = line;
    while (!url_.empty() && url_.back() == '\n') url_.pop_back();
    const std::string prefix = "http://fernquill.localhost:";
    ASSERT_TRUE(url_.starts_with(prefix)) << url_;
    port_ = url_.substr(prefix.size(), url_.find('/', prefix.size()) - prefix.size());
    key_ = url_.substr(url_.find("?key=") + 5);
  }
  static void TearDownTestSuite() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    fs::remove_all(root_);
  }

  static http::response<http::string_body> get(const std::string& target, const std::string& host,
                                               const std::string& cookie = {},
                                               http::verb verb = http::verb::get) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect(
        {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port_))});
    http::request<http::string_body> req(verb, target, 11);
    req.set(http::field::host, host);
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    http::write(socket, req);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.skip(verb == http::verb::head);
    http::read(socket, buffer, parser);
    return parser.release();
  }

  std::string host() const { return "fernquill.localhost:" + port_; }

  static inline pid_t pid_ = -1;
  static inline fs::path root_;
  static inline std::string url_, port_, key_;
};

TEST_F(Devhost, KeyGrantsACookieAndIsHiddenFromTheRouter) {
  const auto first = get("/?key=" + key_, host());
  EXPECT_EQ(first.result_int(), 200);
  EXPECT_EQ(first[http::field::set_cookie],
            "fq_devhost=" + key_ + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_NE(first.body().find("<div id=\"root\">"), std::string::npos);
  EXPECT_NE(first["Content-Security-Policy"].find("https://127.0.0.1:10"), std::string::npos);

  const auto later = get("/settings", host(), "fq_devhost=" + key_);
  EXPECT_EQ(later.result_int(), 200);
  EXPECT_EQ(later[http::field::set_cookie], "");
}

TEST_F(Devhost, RefusesStrangersAndForeignHosts) {
  EXPECT_EQ(get("/", host()).result_int(), 403);
  EXPECT_EQ(get("/?key=nope", host()).result_int(), 403);
  EXPECT_EQ(get("/", host(), "fq_devhost=nope").result_int(), 403);
  EXPECT_EQ(get("/?key=" + key_, "evil.example:" + port_).result_int(), 421);
  EXPECT_EQ(get("/?key=" + key_, "localhost:" + port_).result_int(), 200);
  EXPECT_EQ(get("/?key=" + key_, "127.0.0.1:" + port_).result_int(), 200);
}

TEST_F(Devhost, RoutesShellEndpointsAndTheProxy) {
  const std::string cookie = "fq_devhost=" + key_;
  // The service address points at a closed port: the proxy answers by itself.
  const auto proxied = get("/api/notes", host(), cookie);
  EXPECT_NE(proxied.result_int(), 200);
  EXPECT_EQ(get("/_shell/offline", host(), cookie)[http::field::content_type],
            "application/json; charset=utf-8");
  const auto head = get("/index.html", host(), cookie, http::verb::head);
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head[http::field::content_type], "text/html");
}

TEST_F(Devhost, ManyRequestsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 64; ++i)
    threads.emplace_back([&] {
      if (get("/assets/missing.js", host(), "fq_devhost=" + key_).result_int() == 200) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 64);
}

}  // namespace
