#pragma once

#include <span>
#include <string>
#include <vector>

namespace fq::platform::gtk {

// The system's preferred languages (GLib's list, e.g. "ru_RU.UTF-8", "ru_RU", "ru", "C") as the
// language tags WebKit expects ("ru-RU", "ru"), best first; encodings, modifiers and the C
// locale are left out.
std::vector<std::string> language_tags(std::span<const std::string> locale_names);

}  // namespace fq::platform::gtk
