#pragma once
// Installing an update on Linux: the release is an AppImage that takes the place of the running
// one ($APPIMAGE) and is started once this process has ended. Needs no desktop libraries.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/installer.hpp"

namespace fq::platform::linux_desktop {

// The write end of a pipe whose reader starts the new program when it sees end-of-file, which
// happens when every holder of this end, normally this process, has ended.
class RelaunchGuard {
 public:
  explicit RelaunchGuard(int fd = -1) : fd_(fd) {}
  RelaunchGuard(RelaunchGuard&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RelaunchGuard& operator=(RelaunchGuard&& other) noexcept;
  ~RelaunchGuard();
  bool armed() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Starts a waiter in its own session that runs `program` after this process has ended.
Result<RelaunchGuard> relaunch_after_exit(const std::filesystem::path& program);

class AppImageInstaller final : public Installer {
 public:
  using Environment = std::function<std::optional<std::string>(const char* name)>;
  using Relaunch = std::function<Result<RelaunchGuard>(const std::filesystem::path&)>;

  explicit AppImageInstaller(Environment env = process_environment(),
                             Relaunch relaunch = relaunch_after_exit);

  // Fails without touching anything when the program does not run from an AppImage.
  Result<void> install(const std::filesystem::path& package) override;
  // Only a program that runs from an AppImage replaces itself.
  bool replaces_program() const override;

  static Environment process_environment();

 private:
  struct Running {
    std::filesystem::path file;  // the AppImage itself, links resolved
    unsigned mode;
  };
  Result<Running> running() const;

  Environment env_;
  Relaunch relaunch_;
  RelaunchGuard guard_;  // held for the rest of the process
};

}  // namespace fq::platform::linux_desktop
