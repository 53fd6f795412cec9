/*
 * Exercises AppImageInstaller on real files in a temporary folder, with the environment and the
 * relaunch step replaced by lambdas. The fixture lays out an old build and an update, and records
 * each program that the installer asks to relaunch. The tests then compare file contents,
 * permissions and that record after a good install and after refused ones. The last test runs the
 * real relaunch_after_exit with a small shell script.
 */
#include "platform/linux/appimage_installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace fq::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const fs::path& p, std::string_view text, fs::perms mode) {
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, mode);
}

class AppImageInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs apart, for example
    // fq-appimage-4711-AnUnreadablePackageLeavesTheOldBuild.
    dir_ = fs::temp_directory_path() /
           ("fq-appimage-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed skips TearDown, and a later process can get the same id, so leftovers
    // go first.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "apps");
    // The modes differ on purpose: 0755 here and 0700 on the update show whose mode the installed
    // file ends up with.
    write(dir_ / "apps" / "Fernquill.AppImage", "old build", fs::perms(0755));
    write(dir_ / "update.AppImage", "new build", fs::perms(0700));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An empty optional plays an unset APPIMAGE; other variable names read as unset too.
  AppImageInstaller installer(std::optional<std::string> appimage) {
    return AppImageInstaller(
        [appimage](const char* name) -> std::optional<std::string> {
          if (std::string_view(name) == "APPIMAGE") return appimage;
          return std::nullopt;
        },
        [this](const fs::path& program) -> Result<RelaunchGuard> {
          relaunched_.push_back(program);
          // An unarmed guard (fd -1): no pipe and no waiter exist, so the test starts no program.
          return RelaunchGuard();
        });
  }

  fs::path dir_;
  std::vector<fs::path> relaunched_;
};

// APPIMAGE names a link here, so the test also shows that the file behind it is replaced and that
// the resolved path is the one relaunched.
TEST_F(AppImageInstall, ReplacesTheRunningAppImageKeepingItsModeThenRelaunchesIt) {
  const auto target = dir_ / "apps" / "Fernquill.AppImage";
  fs::create_symlink(target, dir_ / "link.AppImage");
  auto i = installer((dir_ / "link.AppImage").string());
  EXPECT_TRUE(i.replaces_program());
  ASSERT_TRUE(i.install(dir_ / "update.AppImage"));
  EXPECT_EQ(read(target), "new build");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.AppImage"));
  EXPECT_FALSE(fs::exists(dir_ / "apps" / "Fernquill.AppImage.part"));
  EXPECT_EQ(relaunched_, std::vector<fs::path>{target});
}

// The cases are unset, empty, a relative path, a missing file and a folder; each must be refused
// before anything is written or relaunched.
TEST_F(AppImageInstall, OutsideAnAppImageNothingIsTouched) {
  for (const auto& appimage : {std::optional<std::string>(), std::optional<std::string>(""),
                               std::optional<std::string>("Fernquill.AppImage"),
                               std::optional<std::string>((dir_ / "missing.AppImage").string()),
                               std::optional<std::string>((dir_ / "apps").string())}) {
    auto i = installer(appimage);
    EXPECT_FALSE(i.replaces_program()) << appimage.value_or("(unset)");
    EXPECT_FALSE(i.install(dir_ / "update.AppImage")) << appimage.value_or("(unset)");
  }
  EXPECT_EQ(read(dir_ / "apps" / "Fernquill.AppImage"), "old build");
  EXPECT_TRUE(relaunched_.empty());
}

// The package is read in full before the target is written, so a failed read ends the install with
// the old build in place.
TEST_F(AppImageInstall, AnUnreadablePackageLeavesTheOldBuild) {
  auto i = installer((dir_ / "apps" / "Fernquill.AppImage").string());
  EXPECT_FALSE(i.install(dir_ / "gone.AppImage"));
  EXPECT_EQ(read(dir_ / "apps" / "Fernquill.AppImage"), "old build");
  EXPECT_TRUE(relaunched_.empty());
}

TEST_F(AppImageInstall, RelaunchWaitsForTheEndOfItsHolder) {
  const auto marker = dir_ / "started";
  const auto program = dir_ / "program";
  write(program, "#!/bin/sh\necho started > '" + marker.string() + "'\n", fs::perms(0755));
  auto guard = relaunch_after_exit(program);
  ASSERT_TRUE(guard) << guard.error().message;
  // Gives a waiter that wrongly starts at once the time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(marker)) << "started while its holder was still running";

  *guard = RelaunchGuard();  // what the end of this process does
  // The waiter is a separate process, so its start is polled for up to 10 seconds instead of being
  // expected at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read(marker), "started\n");
}

}  // namespace
}  // namespace fq::platform::linux_desktop
