// ".window-state.json", read at every start. Input: the file. What reads back writes out and
// reads again to the same states.

#include "shell/window_state.hpp"
#include "fuzz/fields.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  const auto states = shell::parse_window_states(fuzz::as_text(data, size));
  if (!states) return 0;
  const std::string written = shell::format_window_states(*states);
  const auto again = shell::parse_window_states(written);
  FQ_FUZZ_CHECK(again.has_value());
  FQ_FUZZ_CHECK(*again == *states);

  // A restored window never lands off every monitor's top edge.
  const shell::Rect monitors[] = {{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
  for (const auto& [label, s] : *states) {
    const auto p = shell::restore_placement(s, 880, 560, monitors);
    FQ_FUZZ_CHECK(p.width >= 880 && p.height >= 560);
    if (p.position) {
      const auto [x, y] = *p.position;
      bool on_a_monitor = false;
      for (const auto& m : monitors)
        on_a_monitor |= y >= m.y && int64_t(y) < int64_t(m.y) + m.height &&
                        int64_t(x) < int64_t(m.x) + m.width && int64_t(x) + p.width > m.x;
      FQ_FUZZ_CHECK(on_a_monitor);
    }
  }
  return 0;
}
