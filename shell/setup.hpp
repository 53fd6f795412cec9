#pragma once
// The set-up hook: folders, the process-wide records, the update schedule and the main window,
// in a fixed order, before any window exists.

#include <string_view>

#include "base/error.hpp"
#include "net/runtime.hpp"
#include "proxy/session_store.hpp"
#include "shell/environment.hpp"
#include "update/schedule.hpp"
#include "update/settings.hpp"

namespace fq::platform {
class App;
}

namespace fq::shell {

struct SetupInputs {
  EnvReader env = process_environment();
  update::Schedule schedule{};
  update::Overrides update{};  // test-only: the development host's update endpoint and key
  session::Launch launch_vault = session::own_thread();  // where the vault's reads run
  session::Defer keyring_prompt = session::at_once();    // when a locked keyring may prompt
};

// Fails only at a fatal step; everything else is absorbed.
Result<void> setup(platform::App& app, net::Runtime& runtime, const SetupInputs& inputs);

inline constexpr std::string_view kSetupFailed =
    "Failed to setup app: error encountered during setup hook: ";
inline constexpr std::string_view kRunFailed = "error while running the notes app";

// Ends the program after a failed set-up, with the fixed stop text and the error.
[[noreturn]] void stop_after_failed_setup(const Error& error);

}  // namespace fq::shell
