#include "net/http_client.hpp"

namespace fq::net {
namespace {

// Stand-in until the libcurl client lands: every transfer fails to send.
class OfflineClient final : public HttpClient {
 public:
  awaitable<ClientResult<ClientResponse>> send(ClientRequest) override {
    co_return std::unexpected(ClientFailure{ClientFailure::Kind::send, "no HTTP client yet"});
  }
  awaitable<ClientResult<int>> stream(ClientRequest, ClientSink) override {
    co_return std::unexpected(ClientFailure{ClientFailure::Kind::send, "no HTTP client yet"});
  }
};

}  // namespace

Result<std::shared_ptr<HttpClient>> HttpClient::create() {
  return std::make_shared<OfflineClient>();
}

}  // namespace fq::net
