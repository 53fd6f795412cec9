/*
 * Builds the start-up values from an injected variable reader, falling back to the built-in
 * addresses. The sync address is trimmed, cut down to its host, and that host is then written into
 * the content security policy, so the three steps must keep this order.
 */
#include "shell/environment.hpp"

#include <cstdlib>

#include "base/text.hpp"
#include "shell/config.hpp"

namespace fq::shell {

EnvReader process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    // A null pointer means unset and must be caught before the string is built; an empty value
    // passes through as set.
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::optional<std::string> variable(const EnvReader& env, const char* name) {
  auto value = env(name);
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::string without_trailing_slashes(std::string value) {
  while (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

std::string sync_host_of(std::string_view sync_url) {
  const size_t scheme_end = sync_url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const std::string_view rest = sync_url.substr(scheme_end + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

// The host is listed under https and wss because a policy source names one scheme; an empty host
// leaves both bare.
std::string content_security_policy(std::string_view host) {
  std::string h(host);
  return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
         "connect-src 'self' https://" +
         h + " wss://" + h +
         " blob: data:; img-src 'self' data: blob: https:; media-src 'self' data: blob:; "
         "frame-src 'self' blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
         "object-src 'none'; base-uri 'self'; form-action 'self'";
}

StartupValues read_startup_values(const EnvReader& env) {
  StartupValues values;
  // The default replaces an unset or non-UTF-8 variable, not an empty one: NOTES_SERVER="" yields
  // an empty base address.
  values.service_base_url = without_trailing_slashes(
      variable(env, "NOTES_SERVER").value_or(std::string(config::default_service_url())));
  const std::string sync = without_trailing_slashes(
      variable(env, "NOTES_SYNC").value_or(std::string(config::default_sync_url())));
  values.sync_host = sync_host_of(sync);
  values.content_security_policy = content_security_policy(values.sync_host);
  values.debug_port = variable(env, "NOTES_DEBUG_PORT");
  return values;
}

}  // namespace fq::shell
