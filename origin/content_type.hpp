#pragma once

#include <string_view>

namespace fq::origin {

// Decided from the file's leading bytes first, then from the requested name's extension.
std::string_view content_type(std::string_view bytes, std::string_view name);

}  // namespace fq::origin
