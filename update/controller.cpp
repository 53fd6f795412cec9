#include "update/controller.hpp"

#include "base/process_record.hpp"

namespace fq::update {
namespace {
ProcessRecord<State> g_state("update::init runs in setup");
}

void init(platform::App& app, std::string current_version) {
  auto state = std::make_unique<State>();
  state->app = &app;
  state->current_version = std::move(current_version);
  g_state.init(std::move(state));
}

State& state() {
  return g_state.get();
}
void reset_for_testing() {
  g_state.reset_for_testing();
}

}  // namespace fq::update
