#pragma once
// Who may use the development host: it adds the user's session to forwarded requests, so only a
// browser holding this run's key gets in, and only under one of the host's own names.

#include <optional>
#include <string>
#include <string_view>

namespace fq::devhost {

// The key's cookie is named for the port: cookies do not tell ports apart, and two hosts on
// two ports must neither take nor overwrite each other's.
std::string cookie_name(unsigned short port);

// The Host header names this listener: fernquill.localhost, localhost or 127.0.0.1 with its port.
bool host_allowed(std::string_view host_header, unsigned short port);

struct KeyCheck {
  bool granted = false;        // the request carries the key, in its query or its cookie
  bool from_query = false;     // the key came in the query: the answer sets the cookie
  std::string uri_for_router;  // the request target with the key pair removed
};

KeyCheck check_key(std::string_view target, std::optional<std::string_view> cookie_header,
                   std::string_view key, unsigned short port);

std::string cookie_for(std::string_view key, unsigned short port);

// 32 random bytes as hex.
std::string new_key();

}  // namespace fq::devhost
