/*
 * Forks and execs the host with its standard output on a pipe, then takes the port and key that
 * the request helpers use from the first line it prints. The constructor blocks until that line or
 * end of file arrives. Its early returns leave port_ at 0, so started() must be checked before a
 * request is sent. The destructor ends the child and reaps it.
 */
#include "devhost/testing/devhost_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <cstdio>
#include <cstdlib>

namespace fq::devhost::testing {

namespace asio = boost::asio;

DevhostProcess::DevhostProcess(const std::filesystem::path& program,
                               const std::filesystem::path& root, const std::string& service)
    : DevhostProcess(program, root, Options{.service = service}) {}

DevhostProcess::DevhostProcess(const std::filesystem::path& program,
                               const std::filesystem::path& root, const Options& options) {
  const std::string& service = options.service;
  int out[2];
  if (::pipe(out) != 0) return;
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    if (!options.error_log.empty()) {
      const int log = ::open(options.error_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) ::dup2(log, STDERR_FILENO);
    }
    if (options.descriptor_limit > 0) {
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      // setrlimit writes both limits, so the hard one is read first and passed back unchanged.
      limit.rlim_cur = options.descriptor_limit;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("NOTES_SERVER", service.c_str(), 1);
    ::setenv("NOTES_SYNC", "https://127.0.0.1:10", 1);
    ::execl(program.c_str(), program.c_str(), "--port", "0", nullptr);
    // Reached only when execl fails. _exit skips the exit handlers and unflushed stdio buffers
    // copied from the parent.
    _exit(127);
  }
  ::close(out[1]);
  // With the parent's own write end closed, a child that dies without printing gives end of file
  // here instead of a wait without end.
  FILE* f = ::fdopen(out[0], "r");
  char line[512] = {};
  const bool printed = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!printed) return;
  url_ = line;
  while (!url_.empty() && url_.back() == '\n') url_.pop_back();
  const std::string prefix = "http://fernquill.localhost:";
  const auto key_at = url_.find("?key=");
  if (!url_.starts_with(prefix) || key_at == std::string::npos) return;
  port_ = static_cast<unsigned short>(std::atoi(url_.c_str() + prefix.size()));
  key_ = url_.substr(key_at + 5);
}

DevhostProcess::~DevhostProcess() {
  kill(SIGTERM);
}

void DevhostProcess::kill(int signal) {
  // Covers a failed fork and a second call after the child was reaped; ::kill with -1 would signal
  // every process it may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string DevhostProcess::host() const {
  return "fernquill.localhost:" + std::to_string(port_);
}

http::response<http::string_body> DevhostProcess::request(http::verb verb,
                                                          const std::string& target,
                                                          const std::string& host,
                                                          const std::string& cookie,
                                                          const std::string& body) const {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), port_});
  http::request<http::string_body> req(verb, target, 11);
  req.set(http::field::host, host);
  if (!cookie.empty()) req.set(http::field::cookie, cookie);
  // A POST or PUT states its Content-Length even when the body is empty.
  if (!body.empty() || verb == http::verb::post || verb == http::verb::put) {
    req.body() = body;
    req.prepare_payload();
  }
  http::write(socket, req);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  // A HEAD answer may state a Content-Length but carries no body, so without this the read would
  // wait for bytes that never come.
  parser.skip(verb == http::verb::head);
  http::read(socket, buffer, parser);
  return parser.release();
}

http::response<http::string_body> DevhostProcess::call(http::verb verb, const std::string& target,
                                                       const std::string& body) const {
  return request(verb, target, host(), cookie(), body);
}

std::string DevhostProcess::cookie() const {
  return "fq_devhost_" + std::to_string(port_) + "=" + key_;
}

}  // namespace fq::devhost::testing
