#include "proxy/capture.hpp"

#include <nlohmann/json.hpp>

#include "platform/vault.hpp"
#include "proxy/session_store.hpp"

namespace fq::proxy {
namespace {

constexpr std::string_view kSignIn = "/auth/sign-in";
constexpr std::string_view kSignUp = "/auth/sign-up";
constexpr std::string_view kOauthExchange = "/auth/oauth-exchange";
constexpr std::string_view kSignOut = "/auth/sign-out";

// Re-encoding recurses once per level, so a body nested deep enough would end the process on its
// stack. A sign-in answer nests a few levels; a deeper body is no sign-in answer and passes
// untouched, like any other body that is not one.
constexpr int kMaxDepth = 256;

// Takes a member out of the object; only a string counts as a value.
std::optional<std::string> take(nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  std::optional<std::string> value;
  if (it->is_string()) value = std::move(it->get_ref<std::string&>());
  object.erase(it);
  return value;
}

}  // namespace

bool is_captured(std::string_view path) {
  return path == kSignIn || path == kSignUp || path == kOauthExchange || path == kSignOut;
}

std::optional<Taken> take_credentials(std::string_view body) {
  // The reader would skip a byte-order mark, which is not JSON.
  if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // No exceptions: a body that does not parse comes back as "discarded".
  bool too_deep = false;
  nlohmann::json value = nlohmann::json::parse(
      body,
      [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        too_deep = too_deep || depth > kMaxDepth;
        return true;
      },
      /*allow_exceptions=*/false);
  if (too_deep || !value.is_object()) return std::nullopt;
  Taken taken;
  taken.token = take(value, "token");
  taken.trust = take(value, "trust");
  taken.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return taken;
}

std::string capture(std::string_view path, int status, std::string body) {
  if (path == kSignOut) {
    session::clear_session();
    return body;
  }
  if (!is_captured(path) || status < 200 || status > 299) return body;
  auto taken = take_credentials(body);
  if (!taken) return body;
  platform::wipe(body);  // it held the token
  if (taken->trust) {
    session::save_mfa_trust(*taken->trust);
    platform::wipe(*taken->trust);
  }
  if (taken->token) session::set_session(std::move(*taken->token));
  return std::move(taken->body);
}

void on_send_failure(std::string_view path) {
  if (path == kSignOut) session::clear_session();
}

}  // namespace fq::proxy
