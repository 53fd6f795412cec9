#include "proxy/state.hpp"

#include "base/process_record.hpp"

namespace fq::proxy {
namespace {
ProcessRecord<State> g_state("proxy::init runs in setup");
}

void init(std::unique_ptr<State> state) {
  g_state.init(std::move(state));
}
State& state() {
  return g_state.get();
}
void reset_for_testing() {
  g_state.reset_for_testing();
}

}  // namespace fq::proxy
