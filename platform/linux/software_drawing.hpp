#pragma once
// Without a GPU render node, GL in this program is the software rasteriser. GTK's GL probe when
// the display opens and WebKit's DMA-BUF renderer then add start-up time (about 150 ms per start
// under Xvfb here) and nothing on screen: the page is painted without acceleration anyway. Both
// are switched off through their environment variables, unless the user set them.

#include <filesystem>
#include <string>
#include <vector>

namespace fq::platform::gtk {

// Before GTK starts. Gives the names it set, kept for `own_drawing_variables`.
std::vector<std::string> prefer_plain_drawing(const std::filesystem::path& dri = "/dev/dri");

// The names set above, which programs opened from this one must not inherit.
const std::vector<std::string>& own_drawing_variables();

}  // namespace fq::platform::gtk
