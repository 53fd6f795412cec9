#pragma once
// JSON parsing that refuses a member given twice, which the usual reader silently resolves.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fq::offline {

// The whole text as one JSON value, or nothing (syntax error, trailing characters, a duplicate
// member, invalid UTF-8).
std::optional<nlohmann::json> parse_strict_json(std::string_view text);

}  // namespace fq::offline
