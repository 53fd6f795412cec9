#pragma once
// The capture of the sign-in answers: takes the session token and the MFA trust value out of the
// service's JSON answers into the session store, so the page never receives them.

#include <optional>
#include <string>
#include <string_view>

namespace fq::proxy {

// True for the four paths whose answers the capture reads.
bool is_captured(std::string_view path);

// What the capture takes out of one answer body.
struct Taken {
  std::optional<std::string> token;  // present only when the member was a string
  std::optional<std::string> trust;
  std::string body;  // the rest, compact JSON with keys in byte order
};

// Nothing when the body is not one JSON object: then it passes unchanged.
std::optional<Taken> take_credentials(std::string_view body);

// Gives the body the page receives; stores or clears the session as the answer says. Blocks on
// the session store.
std::string capture(std::string_view path, int status, std::string body);

// "/auth/sign-out" got no answer at all: the session ends anyway. Blocks on the session store.
void on_send_failure(std::string_view path);

}  // namespace fq::proxy
