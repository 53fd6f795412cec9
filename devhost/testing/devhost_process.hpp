#pragma once
// The development host run as a child process for tests that need the whole shell behind real
// HTTP: started on a free port with its own data and cache folders, ended with a signal.

#include <sys/types.h>

#include <boost/beast/http.hpp>
#include <filesystem>
#include <string>

namespace fq::devhost::testing {

namespace http = boost::beast::http;

class DevhostProcess {
 public:
  struct Options {
    std::string service;                 // the service address
    std::filesystem::path error_log;     // where its standard error goes; inherited when empty
    unsigned long descriptor_limit = 0;  // its RLIMIT_NOFILE; the inherited one when 0
  };
  // `root` holds the host's data and cache folders; `service` is its service address.
  DevhostProcess(const std::filesystem::path& program, const std::filesystem::path& root,
                 const std::string& service);
  DevhostProcess(const std::filesystem::path& program, const std::filesystem::path& root,
                 const Options& options);
  DevhostProcess(const DevhostProcess&) = delete;
  DevhostProcess& operator=(const DevhostProcess&) = delete;
  ~DevhostProcess();  // SIGTERM, as a session's end would

  // False when the host did not print its address.
  bool started() const { return port_ != 0; }
  // Sends `signal` and waits for the host to end.
  void kill(int signal);

  const std::string& url() const { return url_; }  // the printed line
  const std::string& key() const { return key_; }
  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string cookie() const;  // the key's cookie as the browser sends it
  std::string host() const;    // the Host header the host expects

  // One request on a fresh connection, with exactly the given Host and cookie (none if empty).
  http::response<http::string_body> request(http::verb verb, const std::string& target,
                                            const std::string& host, const std::string& cookie,
                                            const std::string& body = {}) const;
  // A request as the browser that opened the printed address sends it.
  http::response<http::string_body> call(http::verb verb, const std::string& target,
                                         const std::string& body = {}) const;

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  std::string url_, key_;
};

}  // namespace fq::devhost::testing
