#pragma once
// "/_shell/notify": the web UI asks for a desktop notification; it ignores the answer.

#include <string>

#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::platform {
class App;
}

namespace fq::notify {

net::awaitable<net::Answer> endpoint(platform::App& app, std::string method, std::string body);

}  // namespace fq::notify
