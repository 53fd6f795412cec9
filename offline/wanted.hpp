#pragma once
// The body of POST "/_shell/offline": the attachments the web UI wants kept.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "offline/file_ref.hpp"

namespace fq::offline {

// The web UI sends every attachment of the account in one list: a few hundred bytes each, so this
// holds well over a hundred thousand of them. A list needs three levels of nesting; unknown
// members may add a few.
inline constexpr std::size_t kMaxListBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxListDepth = 32;

struct Wanted {
  std::vector<FileRef> files;  // as received; apply_list sorts out the malformed ones
  bool complete = false;
};

// {"files":[...],"complete":bool} or [files, complete]; nothing for anything else, including a
// member given twice anywhere, characters after the value, and a body longer or deeper than the
// limits above.
std::optional<Wanted> parse_wanted(std::string_view body);

}  // namespace fq::offline
