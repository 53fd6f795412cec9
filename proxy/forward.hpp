#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/message.hpp"
#include "net/runtime.hpp"
#include "proxy/state.hpp"

namespace fq::proxy {

// Forwards a request of the service routes with the user's session and returns the answer: the
// service's, or the offline answer when no complete answer could be obtained.
net::awaitable<net::Answer> forward(net::Request request);

// The parts of forwarding that read the request alone.
bool wants_russian(std::optional<std::string_view> accept_language);
// The lower-case attachment id of GET "/api/attachments/<36 characters>/raw", if it is one.
std::optional<std::string> attachment_id(std::string_view method, std::string_view path);
net::Answer offline_answer(bool russian);
// False for a path the service would read as another one: a "." or ".." segment (also escaped),
// an escaped slash, backslash, NUL or unreserved character, a backslash or NUL as such.
bool is_plain_path(std::string_view path);
std::chrono::milliseconds time_limit(std::string_view path, const Limits& limits);

}  // namespace fq::proxy
