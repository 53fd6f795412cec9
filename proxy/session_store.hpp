#pragma once
// The session store: where the session token lives between runs.

#include <filesystem>
#include <optional>
#include <string>

namespace fq::platform {
class App;
}

namespace fq::session {

// Stores the session file path and returns the stored token, if any. Every storage failure is
// absorbed: no token is a normal outcome.
std::optional<std::string> load(platform::App& app, const std::filesystem::path& app_data_dir);

const std::filesystem::path& session_file();
void reset_for_testing();

}  // namespace fq::session
