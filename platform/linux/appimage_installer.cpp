#include "platform/linux/appimage_installer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/files.hpp"

extern char** environ;

namespace fq::platform::linux_desktop {
namespace {

// Reads until the pipe ends, then becomes the new program. Its input is detached so that the
// new program does not inherit the pipe.
constexpr const char* kWaiter = "cat >/dev/null; exec \"$0\" </dev/null";

std::string errno_text(int err) {
  return std::strerror(err);
}

}  // namespace

RelaunchGuard& RelaunchGuard::operator=(RelaunchGuard&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

RelaunchGuard::~RelaunchGuard() {
  if (fd_ >= 0) ::close(fd_);
}

Result<RelaunchGuard> relaunch_after_exit(const std::filesystem::path& program) {
  int fds[2];
  // Close-on-exec keeps the write end out of every other child (the web processes), so only
  // this process's end closes the pipe.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("cannot create a pipe: " + errno_text(errno));
  RelaunchGuard guard(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  // Its own session, an empty signal mask and default handlers: the shell blocks SIGINT and
  // SIGTERM in every thread, and a Ctrl-C meant for this process must not stop the waiter.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string target = program.string();
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(kWaiter),
                  const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[0]);
  if (spawned != 0) return fail("cannot start the relaunch: " + errno_text(spawned));
  return guard;
}

AppImageInstaller::AppImageInstaller(Environment env, Relaunch relaunch)
    : env_(std::move(env)), relaunch_(std::move(relaunch)) {}

AppImageInstaller::Environment AppImageInstaller::process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Result<AppImageInstaller::Running> AppImageInstaller::running() const {
  const auto appimage = env_("APPIMAGE");
  if (!appimage || appimage->empty() || !std::filesystem::path(*appimage).is_absolute())
    return fail("the program does not run from an AppImage; nothing was changed");
  // Through a link the file itself is replaced, not the link.
  std::error_code ec;
  auto target = std::filesystem::canonical(*appimage, ec);
  struct stat info {};
  if (ec || ::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return fail("the running AppImage " + *appimage + " is not a file; nothing was changed");
  return Running{std::move(target), info.st_mode & 07777};
}

bool AppImageInstaller::replaces_program() const {
  return running().has_value();
}

Result<void> AppImageInstaller::install(const std::filesystem::path& package) {
  const auto [target, mode] = FQ_TRY(running());

  const auto bytes = FQ_TRY(files::read_all(package));
  FQ_TRY(files::replace_atomically(target, bytes, ".part", mode));
  guard_ = FQ_TRY(relaunch_(target));
  return {};
}

}  // namespace fq::platform::linux_desktop
