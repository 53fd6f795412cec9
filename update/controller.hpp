#pragma once
// The update controller state, created once by set-up.

#include <memory>
#include <mutex>
#include <string>

namespace fq::platform {
class App;
}

namespace fq::update {

enum class Phase { idle, checking, available, downloading, installing, failed };

struct State {
  platform::App* app = nullptr;
  std::string current_version;
  std::mutex mutex;  // guards `phase`; bookkeeping only
  Phase phase = Phase::idle;
};

void init(platform::App& app, std::string current_version);
State& state();
void reset_for_testing();

}  // namespace fq::update
