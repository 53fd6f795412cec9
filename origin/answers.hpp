#pragma once
// Answer helpers shared by every owner of a route.

#include <string>
#include <string_view>

#include "net/message.hpp"

namespace fq::origin {

inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";

// Status, "Content-Type" = JSON with charset, "cache-control" = "no-store", the text as body.
net::Answer json_answer(int status, std::string json_text);

// {"error": code} or {"error": code, "message": message}, as a JSON answer.
net::Answer error_answer(int status, std::string_view code, std::string_view message = {});

net::Answer not_found();

}  // namespace fq::origin
