/*
 * Tells the page how the stored session stands and holds requests until that is settled. Both
 * entry points work on the one TokenSlot in the proxy state. endpoint reads its access, or changes
 * it through the session store and reports the outcome. hold_for_session awaits the same slot and
 * turns a locked one into a 423, while a known one, even if empty, lets the request through.
 */
#include "proxy/session_endpoint.hpp"

#include <nlohmann/json.hpp>

#include "proxy/forward.hpp"
#include "proxy/session_store.hpp"
#include "proxy/state.hpp"

namespace fq::session {
namespace {

constexpr std::string_view kLockedEnglish =
    R"({"error":"keyring_locked","message":"The saved sign-in is in the locked keyring"})";
constexpr std::string_view kLockedRussian =
    R"({"error":"keyring_locked","message":"Сохранённый вход — в заблокированной связке ключей"})";

const char* name_of(proxy::SessionAccess access) {
  switch (access) {
    case proxy::SessionAccess::known:
      return "ready";
    case proxy::SessionAccess::waiting:
      return "waiting";
    case proxy::SessionAccess::locked:
      return "locked";
  }
  return "ready";
}

net::Answer json(int status, std::string text) {
  return net::Answer{
      status,
      {{"content-type", "application/json; charset=utf-8"}, {"cache-control", "no-store"}},
      std::move(text)};
}

net::Answer state_answer(proxy::SessionAccess access) {
  return json(200, nlohmann::json{{"state", name_of(access)}}.dump());
}

std::optional<std::string> action_of(std::string_view body) {
  // With exceptions off, a broken body parses to a discarded value, which is not an object, so "{"
  // ends in nullopt just as an array does.
  const auto value = nlohmann::json::parse(body, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("action");
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

net::awaitable<net::Answer> endpoint(std::string method, std::string body) {
  proxy::TokenSlot& slot = proxy::state().token;
  if (method != "POST") co_return state_answer(slot.access());
  const auto action = action_of(body);
  // An empty optional equals no string, so a body without a usable action falls through to the
  // 400.
  if (action == "unlock") {
    // The slot is already waiting when this returns, so settled() cannot report the old locked
    // state. If the slot was not locked nothing starts, and settled() gives the current state or
    // joins a read under way.
    unlock_again();
    const proxy::SessionAccess access = co_await slot.settled();
    co_return state_answer(access);
  }
  if (action == "skip") {
    go_on_without_vault();
    co_return state_answer(slot.access());
  }
  co_return net::Answer{400, {}, {}};
}

net::awaitable<std::optional<net::Answer>> hold_for_session(const net::Request& request) {
  const proxy::SessionAccess access = co_await proxy::state().token.settled();
  if (access != proxy::SessionAccess::locked) co_return std::nullopt;
  const bool russian = proxy::wants_russian(net::find_header(request.headers, "accept-language"));
  co_return json(423, std::string(russian ? kLockedRussian : kLockedEnglish));
}

}  // namespace fq::session
