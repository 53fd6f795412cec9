#pragma once
// ".window-state.json": each window's geometry and modes by label, so they survive a restart.
// Sizes and positions are in the toolkit's logical pixels. "x"/"y" is where the window was at
// exit; "prev_x"/"prev_y" and the size are the last ones it had outside the maximised and
// full-screen modes, so un-maximising after a restart returns to them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace fq::shell {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";

struct WindowState {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t prev_x = 0;
  int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// A damaged file is an error; a window whose entry is incomplete or mistyped is left out.
Result<WindowStates> parse_window_states(std::string_view json);
// Two-space indentation, members in the file's fixed order.
std::string format_window_states(const WindowStates& states);

// Follows one window through its moves, resizes and mode changes.
class WindowStateTracker {
 public:
  explicit WindowStateTracker(WindowState initial) : state_(initial) {}
  void placed(int32_t x, int32_t y, uint32_t width, uint32_t height);
  void modes(bool maximized, bool fullscreen);
  void shown(bool visible) { state_.visible = visible; }
  void decorated(bool decorated) { state_.decorated = decorated; }
  const WindowState& state() const { return state_; }

 private:
  WindowState state_;
};

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Where a restored window goes: its saved position when enough of it would land on one of the
// monitors, nothing (the toolkit's choice) otherwise, e.g. after a monitor was unplugged.
struct Placement {
  uint32_t width = 0, height = 0;
  std::optional<std::pair<int32_t, int32_t>> position;
};
Placement restore_placement(const WindowState& saved, uint32_t min_width, uint32_t min_height,
                            std::span<const Rect> monitors);

}  // namespace fq::shell
