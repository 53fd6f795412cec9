#pragma once
// Test helpers for the update code: a scripted HTTP client and release signing with the
// minisign tool, using a key pair made for the test run (no secret key lives in the repository).

#include <sodium.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/http_client.hpp"

namespace fq::update::testing {

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A minisign key pair in a private folder, removed with it.
class SigningKey {
 public:
  SigningKey() {
    dir_ = std::filesystem::temp_directory_path() /
           ("fq-minisign-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(dir_);
    run("minisign -G -W -p " + quoted(dir_ / "key.pub") + " -s " + quoted(dir_ / "key.sec") +
        " > /dev/null");
  }
  ~SigningKey() { std::filesystem::remove_all(dir_); }
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The configuration's form: the public-key file's text, Base64-encoded.
  std::string pubkey() const { return base64(read_file(dir_ / "key.pub")); }

  // The manifest's form of a signature over `bytes`: prehashed unless `legacy`.
  std::string sign(std::string_view bytes, bool legacy = false,
                   const std::string& trusted_comment = "release") const {
    const auto file = dir_ / "payload";
    write_file(file, bytes);
    run("minisign -S -q" + std::string(legacy ? " -l" : "") + " -s " + quoted(dir_ / "key.sec") +
        " -m " + quoted(file) + " -x " + quoted(dir_ / "payload.minisig") + " -t " +
        quoted(trusted_comment));
    return base64(read_file(dir_ / "payload.minisig"));
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  static std::string quoted(const std::filesystem::path& p) { return quoted(p.string()); }
  static std::string quoted(const std::string& s) { return "'" + s + "'"; }
  static void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  std::filesystem::path dir_;
};

// Answers by URL from a script; records every request.
class FakeClient final : public net::HttpClient {
 public:
  struct Reply {
    int status = 200;
    net::Headers headers;
    std::vector<std::string> chunks;
    std::optional<net::ClientFailure> fails;  // instead of any answer
    bool broken_after_chunks = false;         // the body is cut off after the chunks
  };

  std::map<std::string, Reply> replies;
  std::vector<net::ClientRequest> requests;
  bool hold = false;  // a streamed body pauses after its first chunk while set

  net::awaitable<net::ClientResult<net::ClientResponse>> send(net::ClientRequest request) override {
    requests.push_back(request);
    const auto it = replies.find(request.url);
    if (it == replies.end()) co_return std::unexpected(refused());
    const Reply& reply = it->second;
    if (reply.fails) co_return std::unexpected(*reply.fails);
    net::ClientResponse response{reply.status, reply.headers, {}};
    for (const auto& chunk : reply.chunks) response.body += chunk;
    if (reply.broken_after_chunks)
      co_return std::unexpected(net::ClientFailure{net::ClientFailure::Kind::body, "cut off"});
    co_return response;
  }

  net::awaitable<net::ClientResult<int>> stream(net::ClientRequest request,
                                                net::ClientSink sink) override {
    requests.push_back(request);
    const auto it = replies.find(request.url);
    if (it == replies.end()) co_return std::unexpected(refused());
    const Reply reply = it->second;
    if (reply.fails) co_return std::unexpected(*reply.fails);
    const net::ClientFailure stopped{net::ClientFailure::Kind::body, "stopped by the sink"};
    if (!sink.on_head(reply.status, reply.headers)) co_return std::unexpected(stopped);
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (size_t i = 0; i < reply.chunks.size(); ++i) {
      if (!sink.on_data(reply.chunks[i])) co_return std::unexpected(stopped);
      while (hold) {
        timer.expires_after(std::chrono::milliseconds(1));
        co_await timer.async_wait(boost::asio::use_awaitable);
      }
    }
    if (reply.broken_after_chunks)
      co_return std::unexpected(net::ClientFailure{net::ClientFailure::Kind::body, "cut off"});
    co_return reply.status;
  }

 private:
  static net::ClientFailure refused() {
    return {net::ClientFailure::Kind::send, "connection refused"};
  }
};

}  // namespace fq::update::testing
