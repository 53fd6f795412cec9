#pragma once
// "/_shell/update": the web UI reads the update state and asks for a check or an install.

#include <string>

#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::platform {
class App;
}

namespace fq::update {

net::awaitable<net::Answer> endpoint(platform::App& app, std::string method, std::string body);

}  // namespace fq::update
