/*
 * Serves update requests by answering with the current status as JSON. A POST body goes through
 * parse_ask first, and its action then runs on the State that state() returns; other methods go
 * straight to the status. A check is awaited before the status is read, while an install is only
 * started.
 */
#include "update/endpoint.hpp"

#include <boost/asio/this_coro.hpp>

#include <nlohmann/json.hpp>

#include "update/controller.hpp"

namespace fq::update {
namespace {

net::Answer status_answer(State& s) {
  return net::Answer{200,
                     {{"Content-Type", "application/json"}, {"cache-control", "no-store"}},
                     status_json(s.status())};
}

}  // namespace

std::optional<Action> parse_ask(std::string_view body) {
  // With exceptions off, malformed text yields a discarded value, neither object nor array, so it
  // ends as nullopt.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  const nlohmann::json* action = nullptr;
  if (json.is_object()) {
    if (const auto it = json.find("action"); it != json.end()) action = &*it;
  } else if (json.is_array() && json.size() == 1) {
    action = &json[0];
  }
  if (action == nullptr || !action->is_string()) return std::nullopt;
  const auto& name = action->get_ref<const std::string&>();
  if (name == "check") return Action::check;
  if (name == "install") return Action::install;
  return std::nullopt;
}

net::awaitable<net::Answer> endpoint(platform::App&, std::string method, std::string body) {
  State& s = state();
  if (method != "POST") co_return status_answer(s);
  const auto action = parse_ask(body);
  if (!action) co_return net::Answer{400, {}, {}};
  if (*action == Action::check) {
    co_await check(s);
  } else {
    // The answer does not wait for the download, so callers poll the status to follow it.
    start_install(s, co_await boost::asio::this_coro::executor);
  }
  co_return status_answer(s);
}

}  // namespace fq::update
