#include "proxy/session_store.hpp"

#include "base/files.hpp"
#include "base/process_record.hpp"
#include "base/text.hpp"

namespace fq::session {
namespace {
ProcessRecord<std::filesystem::path> g_session_file("session::load runs in setup");
}

// Stand-in until the credential vault lands: reads the fallback file only.
std::optional<std::string> load(platform::App&, const std::filesystem::path& app_data_dir) {
  g_session_file.init(std::make_unique<std::filesystem::path>(app_data_dir / "session"));
  auto text = files::read_all(session_file());
  if (!text) return std::nullopt;
  const std::string_view token = text::trim(*text);
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

const std::filesystem::path& session_file() {
  return g_session_file.get();
}
void reset_for_testing() {
  g_session_file.reset_for_testing();
}

}  // namespace fq::session
