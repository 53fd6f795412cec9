// The environment read at start-up. Input: lines "NAME=value" (a value may hold any byte but a
// line break; a name not given is unset). Values that are not UTF-8 count as unset; the base
// URLs lose every trailing "/"; the sync host never spans a "/" and the policy names it for
// both schemes.

#include <map>
#include <string>

#include "base/text.hpp"
#include "fuzz/fields.hpp"
#include "shell/config.hpp"
#include "shell/environment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  std::map<std::string, std::string, std::less<>> table;
  std::string_view input = fuzz::as_text(data, size);
  while (!input.empty()) {
    const auto [line, rest] = fuzz::fields<2>(input);
    input = rest;
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos) table[std::string(line.substr(0, eq))] = line.substr(eq + 1);
  }
  const shell::EnvReader env = [&](const char* name) -> std::optional<std::string> {
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
  const auto values = shell::read_startup_values(env);

  const auto given = [&](const char* name) -> std::optional<std::string> {
    const auto it = table.find(name);
    if (it == table.end() || !text::is_valid_utf8(it->second)) return std::nullopt;
    return it->second;
  };
  const std::string server =
      given("NOTES_SERVER").value_or(std::string(config::default_service_url()));
  FQ_FUZZ_CHECK(!values.service_base_url.ends_with('/'));
  FQ_FUZZ_CHECK(server.starts_with(values.service_base_url));
  FQ_FUZZ_CHECK(server.find_first_not_of('/', values.service_base_url.size()) == std::string::npos);

  FQ_FUZZ_CHECK(values.sync_host.find('/') == std::string::npos);
  FQ_FUZZ_CHECK(text::is_valid_utf8(values.content_security_policy));
  const std::string h = values.sync_host;
  FQ_FUZZ_CHECK(values.content_security_policy.find("connect-src 'self' https://" + h + " wss://" +
                                                    h + " blob: data:;") != std::string::npos);
  FQ_FUZZ_CHECK(values.debug_port == given("NOTES_DEBUG_PORT"));
  return 0;
}
