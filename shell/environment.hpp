#pragma once
// The start-up values taken from the environment, read once by set-up.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fq::shell {

// Raw lookup of a variable's bytes; the program uses getenv, tests a table.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
EnvReader process_environment();

// A variable counts as set when it exists and holds valid UTF-8; an empty value counts as set.
std::optional<std::string> variable(const EnvReader& env, const char* name);

std::string without_trailing_slashes(std::string value);

// The text after the first "://" up to the next "/"; empty when there is no "://".
std::string sync_host_of(std::string_view sync_url);

std::string content_security_policy(std::string_view sync_host);

struct StartupValues {
  std::string service_base_url;
  std::string sync_host;
  std::string content_security_policy;
  std::optional<std::string> debug_port;
};

StartupValues read_startup_values(const EnvReader& env);

}  // namespace fq::shell
