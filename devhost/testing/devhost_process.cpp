/*
 * Forks and executes the host, then reads the one line it prints on standard output to learn its
 * port and key. `started()` depends on that port, and so do the Host header and cookie built for
 * later requests. The requests use blocking sockets, one connection per call. Ending the child
 * also reaps it, and the stored pid guards against doing so twice.
 */
#include "devhost/testing/devhost_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fq::devhost::testing {

namespace asio = boost::asio;

DevhostProcess::DevhostProcess(const std::filesystem::path& program,
                               const std::filesystem::path& root, const std::string& service)
    : DevhostProcess(program, root, Options{.service = service}) {}

DevhostProcess::DevhostProcess(const std::filesystem::path& program,
                               const std::filesystem::path& root, const Options& options) {
  const std::string& service = options.service;
  // Everything the child needs is made before the fork: the parent may have other threads, one
  // of which can hold the allocator's lock at the fork, so the child must not allocate.
  const std::string program_path = program.string();
  const std::string error_log = options.error_log.string();
  std::vector<std::string> settings{"XDG_DATA_HOME=" + (root / "data").string(),
                                    "XDG_CACHE_HOME=" + (root / "cache").string(),
                                    "NOTES_SERVER=" + service, "NOTES_SYNC=https://127.0.0.1:10"};
  std::vector<char*> envp;
  // The inherited environment is copied except for names set above. The comparison includes the
  // `=`, so `XDG_DATA_HOME=/x` is dropped while a variable such as `XDG_DATA_HOME_OLD=/x` stays.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool replaced = std::ranges::any_of(settings, [&](const std::string& s) {
      const auto name = std::string_view(s).substr(0, s.find('=') + 1);
      return text.starts_with(name);
    });
    if (!replaced) envp.push_back(*entry);
  }
  // These pointers lead into the strings of `settings`, which must not change or go away before
  // the exec.
  for (auto& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  char port_flag[] = "--port";
  char port_value[] = "0";
  char* argv[] = {const_cast<char*>(program_path.c_str()), port_flag, port_value, nullptr};

  int out[2];
  // Every early return leaves `port_` at 0, which is how a caller learns of the failure.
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
    if (!error_log.empty()) {
      const int log = ::open(error_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) ::dup2(log, STDERR_FILENO);
    }
    if (options.descriptor_limit > 0) {
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      // Only the soft limit changes; the hard one is written back as read.
      limit.rlim_cur = options.descriptor_limit;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ::execve(argv[0], argv, envp.data());
    // Reached only if the exec fails. `_exit` skips the exit handlers and stdio buffers copied
    // from the parent, which would otherwise run or be flushed twice.
    _exit(127);
  }
  ::close(out[1]);
  // The parent's write end had to be closed first: a child that ends without printing then gives
  // end of file here instead of a wait without end.
  FILE* f = ::fdopen(out[0], "r");
  char line[512] = {};
  const bool printed = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  // `pid_` stays set, so the destructor still ends and reaps the child.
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
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // A second call, such as the destructor's after an explicit kill, then does nothing and cannot
  // signal a reused pid.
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
  // An empty POST or PUT still gets `Content-Length: 0`.
  if (!body.empty() || verb == http::verb::post || verb == http::verb::put) {
    req.body() = body;
    req.prepare_payload();
  }
  http::write(socket, req);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  // An answer to HEAD may announce a length but carries no body; without this the read would wait
  // for it.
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
