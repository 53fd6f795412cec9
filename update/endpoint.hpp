#pragma once
// "/_shell/update": the web UI reads the update state and asks for a check or an install.

#include <optional>
#include <string>
#include <string_view>

#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::platform {
class App;
}

namespace fq::update {

enum class Action { check, install };

// {"action": "check"} or ["check"]; other members are ignored. Anything else is no `Ask`.
std::optional<Action> parse_ask(std::string_view body);

net::awaitable<net::Answer> endpoint(platform::App& app, std::string method, std::string body);

}  // namespace fq::update
