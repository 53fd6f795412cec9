#pragma once
// The body of POST "/_shell/offline": the attachments the web UI wants kept.

#include <optional>
#include <string_view>
#include <vector>

#include "offline/file_ref.hpp"

namespace fq::offline {

struct Wanted {
  std::vector<FileRef> files;  // as received; apply_list sorts out the malformed ones
  bool complete = false;
};

// {"files":[...],"complete":bool} or [files, complete]; nothing for anything else, including a
// member given twice anywhere and characters after the value.
std::optional<Wanted> parse_wanted(std::string_view body);

}  // namespace fq::offline
