#include "net/http_client.hpp"

namespace fq::net {

Result<std::shared_ptr<HttpClient>> HttpClient::create() {
  return std::make_shared<HttpClient>();
}

}  // namespace fq::net
