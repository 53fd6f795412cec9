#pragma once
// File helpers: whole-file reads and the write-beside-then-rename replacement every stored file
// of the shell uses, so that a crash never leaves a half-written file under the real name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fq::files {

Result<std::string> read_all(const std::filesystem::path& path);

// Writes `bytes` to `path` + `suffix`, flushes it to disk, then renames it over `path`.
// `mode` applies to the new file (e.g. 0600 for secrets) before any byte is written.
Result<void> replace_atomically(const std::filesystem::path& path, std::string_view bytes,
                                std::string_view suffix = ".tmp", unsigned mode = 0644);

}  // namespace fq::files
