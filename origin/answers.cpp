/*
 * Builds the HTTP answers: JSON ones, errors included, go through json_answer and are never to be
 * stored by a cache, while not_found is plain text.
 */
#include "origin/answers.hpp"

#include <nlohmann/json.hpp>

namespace fq::origin {

net::Answer json_answer(int status, std::string json_text) {
  return net::Answer{status,
                     {{"Content-Type", std::string(kJsonType)}, {"cache-control", "no-store"}},
                     std::move(json_text)};
}

net::Answer error_answer(int status, std::string_view code, std::string_view message) {
  nlohmann::ordered_json body;
  body["error"] = code;
  if (!message.empty()) body["message"] = message;
  // dump throws if `code` or `message` is not valid UTF-8.
  return json_answer(status, body.dump());
}

net::Answer not_found() {
  return net::Answer{404, {{"Content-Type", "text/plain; charset=utf-8"}}, "not found"};
}

}  // namespace fq::origin
