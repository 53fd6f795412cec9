#pragma once
// The return from an external sign-in: "fernquill://auth/callback?code=…" (or "?error=…")
// becomes a navigation of the main window to the web UI's login page.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fq::platform {
class App;
}

namespace fq::shell {

// The login target of the first URL that has one; the rest are not looked at.
std::optional<std::string> deep_link_target(std::span<const std::string> urls,
                                            std::string_view local_origin);

void handle_deep_links(platform::App& app, std::span<const std::string> urls);

// A second start handed its argument list (program path first) to this process.
void on_second_start(platform::App& app, std::span<const std::string> arguments);

}  // namespace fq::shell
