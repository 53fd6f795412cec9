/*
 * Filters and rewrites locale names into language tags in a single pass that keeps their order.
 */
#include "platform/linux/languages.hpp"

#include <algorithm>

namespace fq::platform::gtk {

std::vector<std::string> language_tags(std::span<const std::string> locale_names) {
  std::vector<std::string> tags;
  for (std::string name : locale_names) {
    if (name.empty() || name == "C" || name == "POSIX" ||
        name.find_first_of(".@") != std::string::npos)
      continue;
    std::replace(name.begin(), name.end(), '_', '-');
    // With "en_GB" and "en-GB" both listed, the second is skipped, so the earlier place counts.
    if (std::find(tags.begin(), tags.end(), name) == tags.end()) tags.push_back(std::move(name));
  }
  return tags;
}

}  // namespace fq::platform::gtk
