#pragma once
// The shared HTTP client of the shell: one instance for every forwarded request, attachment
// download and update check. Transfers wait without holding a runtime thread, so a slow service
// never delays other requests.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "net/body_stream.hpp"
#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::net {

struct ClientRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent as given; the client adds its user agent and a default accept
  // Sent only to the origin (scheme, host and port) of `url`: a redirect to another origin goes
  // without them, and without `authorization`. send() only.
  Headers origin_headers;
  std::string body;  // sent only when not empty
  // A body sent as it is read, instead of `body`, for bodies too large to hold: with its length
  // when the stream knows it, else chunked. A stream cannot be sent twice, so such a request
  // follows no redirect: the redirect itself is the answer. send() only.
  std::shared_ptr<BodyStream> upload;
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};  // connect to last body byte
  // How much body curl reads at a time, so also the largest chunk a sink gets: 0 is curl's
  // default (16 KiB). Large streamed bodies go faster with a few hundred KiB, which the transfer
  // holds for as long as it runs.
  long receive_buffer = 0;
};

struct ClientResponse {
  int status = 0;
  Headers headers;  // of the final answer after redirects, names as the service sent them
  std::string body;
};

struct ClientFailure {
  enum class Kind {
    send,  // no answer was obtained: no connection, TLS, time-out before the status line
    body,  // the answer began but its body was broken off or timed out
  };
  Kind kind;
  std::string message;
};

template <class T>
using ClientResult = std::expected<T, ClientFailure>;

// An answer whose body is read as it arrives.
struct OpenResponse {
  int status = 0;
  Headers headers;  // of the final answer after redirects
  // Read it to its end, or drop it to stop the transfer. Past about a MiB unread, the transfer
  // waits for the reader. A body that breaks off ends in a failure.
  std::shared_ptr<BodyStream> body;
};

// Receives a streamed answer: the head once, then the body in chunks. Returning false from
// either stops the transfer, which then ends with a body failure. Both run on the client's
// transfer thread, one call at a time and all before `stream` resumes its caller: keep them
// short (appending, hashing, a file write), never wait on the network in them.
struct ClientSink {
  std::function<bool(int status, const Headers& headers)> on_head;
  std::function<bool(std::string_view chunk)> on_data;
};

// "Slatebook/<version> (<OS family of the build>)".
std::string user_agent(std::string_view version);

struct ClientSettings {
  std::string user_agent;  // empty: user_agent() of the version this build was configured with
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  long max_redirects = 10;
};

class HttpClient {
 public:
  static Result<std::shared_ptr<HttpClient>> create(ClientSettings settings = {});
  virtual ~HttpClient() = default;

  // The whole answer, buffered.
  virtual awaitable<ClientResult<ClientResponse>> send(ClientRequest request) = 0;
  // The answer streamed into `sink`, for bodies that must not be held in memory. Gives the status.
  virtual awaitable<ClientResult<int>> stream(ClientRequest request, ClientSink sink) = 0;
  // Resumes at the answer's head; its body is then read from the response, piece by piece.
  // Without a transport of its own to stream from, a client hands on what send() buffered.
  virtual awaitable<ClientResult<OpenResponse>> open(ClientRequest request);
};

}  // namespace fq::net
