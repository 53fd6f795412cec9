#pragma once

#include <cstdint>
#include <string>

namespace fq::offline {

// One wanted attachment: the web UI's id for it and the content it names.
struct FileRef {
  std::string id;      // canonical UUID text, lower case
  std::string sha256;  // 64 lower-case hex digits
  std::string mime;
  std::uint64_t size = 0;
  bool operator==(const FileRef&) const = default;
};

}  // namespace fq::offline
