/*
 * Works out the data and cache folders from the environment, falling back to the home folder; it
 * only builds paths and creates nothing.
 */
#include "platform/xdg_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace fq::platform {
namespace {

namespace fs = std::filesystem;

Result<fs::path> home() {
  // An empty or relative HOME is passed over for the password database.
  if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/') return fs::path(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return fs::path(pw->pw_dir);
  return fail("cannot resolve the home folder");
}

// An XDG variable counts only when it holds an absolute path.
Result<fs::path> base(const char* variable, const char* fallback) {
  // With XDG_DATA_HOME set to "data" and HOME to "/home/u", the result is "/home/u/.local/share".
  if (const char* v = std::getenv(variable); v != nullptr && *v == '/') return fs::path(v);
  auto h = FQ_TRY(home());
  return h / fallback;
}

}  // namespace

Result<fs::path> XdgFolders::app_data_dir() {
  auto b = FQ_TRY(base("XDG_DATA_HOME", ".local/share"));
  return b / identifier_;
}

Result<fs::path> XdgFolders::local_cache_dir() {
  auto b = FQ_TRY(base("XDG_CACHE_HOME", ".cache"));
  return b / identifier_;
}

}  // namespace fq::platform
