#include "platform/linux/secret_vault.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fq::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInside = "FQ_TEST_INSIDE_KEYRING";

bool on_path(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs against a private session bus with an unlocked keyring, so the user's own keyring is
// never touched: the test starts itself again inside one.
TEST(SecretVault, StoresReadsAndRemovesItems) {
  if (std::getenv(kInside) == nullptr) {
    if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon"))
      GTEST_SKIP() << "needs dbus-run-session and gnome-keyring-daemon";
    const fs::path home = fs::temp_directory_path() / ("fq-keyring-" + std::to_string(::getpid()));
    fs::create_directories(home);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command =
        "HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() + "/data' " +
        "XDG_RUNTIME_DIR='" + home.string() + "' dbus-run-session -- sh -c '" +
        "eval \"$(printf pass | gnome-keyring-daemon --unlock --components=secrets)\" "
        ">/dev/null; " +
        kInside + "=1 exec \"$0\" --gtest_filter=SecretVault.*' '" + self + "'";
    const int status = std::system(command.c_str());
    // The keyring daemon outlives the bus a moment and removes its own socket meanwhile, so
    // the folder can change under the sweep: a leftover temporary folder is no failure.
    std::error_code ignored;
    fs::remove_all(home, ignored);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return;
  }

  SecretVault vault;
  const VaultEntry session{"app.fernquill.test", "session", "session.app.fernquill.test"};
  const VaultEntry trust{"app.fernquill.test", "mfa-trust", "mfa-trust.app.fernquill.test"};
  const auto read = [&vault](const VaultEntry& e) { return vault.read(e, Unlock::never); };
  ASSERT_TRUE(vault.remove(session));  // nothing there yet is not a failure
  EXPECT_EQ(read(session).value(), std::nullopt);

  ASSERT_TRUE(vault.write(session, "tok-\xC3\xA9"));
  ASSERT_TRUE(vault.write(trust, "trust"));
  EXPECT_EQ(read(session).value(), "tok-\xC3\xA9");
  ASSERT_TRUE(vault.write(session, "tok-2"));  // replaces, never adds a second item
  EXPECT_EQ(read(session).value(), "tok-2");
  ASSERT_TRUE(vault.write(session, ""));
  EXPECT_EQ(read(session).value(), "");

  ASSERT_TRUE(vault.remove(session));
  EXPECT_EQ(read(session).value(), std::nullopt);
  EXPECT_EQ(read(trust).value(), "trust");
  EXPECT_FALSE(vault.write(session, std::string_view("a\0b", 3)));

  // Locked: nothing is read, written or removed, and each refusal says why; no prompt is shown.
  ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path "
                        "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
                        "\"['/org/freedesktop/secrets/collection/login']\" >/dev/null"),
            0);
  for (const auto& failure :
       {read(trust).error(), vault.write(session, "x").error(), vault.remove(trust).error()})
    EXPECT_TRUE(failure.locked) << failure.message;
  EXPECT_EQ(read(session).value(), std::nullopt);  // no entry: nothing to unlock
}

}  // namespace
}  // namespace fq::platform::linux_desktop
