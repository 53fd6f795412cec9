/*
 * Decides at start-up whether to switch GL drawing off, and remembers which variables it set so
 * that launch can take them out of the environment of other programs.
 */
#include "platform/linux/software_drawing.hpp"

#include <cstdlib>
#include <system_error>

namespace fq::platform::gtk {
namespace {

namespace fs = std::filesystem;

std::vector<std::string>& set_here() {
  static std::vector<std::string> names;
  return names;
}

// A missing or unreadable folder sets error, which ends the loop and counts as no render node.
bool has_render_node(const fs::path& dri) {
  std::error_code error;
  for (fs::directory_iterator it(dri, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

std::vector<std::string> prefer_plain_drawing(const fs::path& dri) {
  std::vector<std::string> names;
  if (has_render_node(dri)) return names;
  for (const auto& [name, value] :
       {std::pair{"GDK_GL", "disable"}, std::pair{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}) {
    // A variable the user set, even to an empty text, keeps its value and stays off the list.
    if (std::getenv(name) != nullptr) continue;
    ::setenv(name, value, 0);
    names.emplace_back(name);
  }
  set_here() = names;
  return names;
}

const std::vector<std::string>& own_drawing_variables() {
  return set_here();
}

}  // namespace fq::platform::gtk
