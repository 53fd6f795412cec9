/*
 * Reads and writes the window-state file, follows a window's geometry while the program runs, and
 * works out where a saved window may reappear. Parsing and formatting share the same ten members
 * per window, so a member added to one must be added to the other. The tracker's mode flags decide
 * which geometry counts as normal, and restoring relies on that choice when it picks between the
 * two saved positions.
 */
#include "shell/window_state.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace fq::shell {
namespace {

using Json = nlohmann::json;

// The JSON library keeps non-negative integers as unsigned and negative ones as signed, hence two
// branches. The range is checked in 64 bits before narrowing: 4294967296 for a uint32_t is refused
// instead of wrapping to 0. A fraction such as 1.5 matches neither branch, and out is left alone
// on failure.
template <class Int>
bool read_int(const Json& object, const char* name, Int& out) {
  const auto it = object.find(name);
  if (it == object.end()) return false;
  using Limits = std::numeric_limits<Int>;
  if (it->is_number_unsigned()) {
    const uint64_t v = it->get<uint64_t>();
    if (v > uint64_t(Limits::max())) return false;
    out = Int(v);
    return true;
  }
  if (!it->is_number_integer()) return false;
  const int64_t v = it->get<int64_t>();
  if (v < int64_t(Limits::min()) || v > int64_t(Limits::max())) return false;
  out = Int(v);
  return true;
}

bool read_bool(const Json& object, const char* name, bool& out) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// Stops at the first member that is absent or mistyped and drops the half-filled record. Extra
// members are ignored.
std::optional<WindowState> read_state(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  WindowState s;
  const bool ok =
      read_int(object, "width", s.width) && read_int(object, "height", s.height) &&
      read_int(object, "x", s.x) && read_int(object, "y", s.y) &&
      read_int(object, "prev_x", s.prev_x) && read_int(object, "prev_y", s.prev_y) &&
      read_bool(object, "maximized", s.maximized) && read_bool(object, "visible", s.visible) &&
      read_bool(object, "decorated", s.decorated) && read_bool(object, "fullscreen", s.fullscreen);
  if (!ok) return std::nullopt;
  return s;
}

}  // namespace

Result<WindowStates> parse_window_states(std::string_view json) {
  // With false as the last argument bad input gives a discarded value instead of an exception;
  // text after the closing brace counts as bad too.
  const Json root = Json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return fail("the window-state file is damaged");
  WindowStates states;
  for (const auto& [label, value] : root.items())
    if (auto s = read_state(value)) states.emplace(label, *s);
  return states;
}

// The ordered JSON type keeps insertion order, so the assignments below fix the order in the file;
// windows follow in label order from the map.
std::string format_window_states(const WindowStates& states) {
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto& [label, s] : states) {
    nlohmann::ordered_json w;
    w["width"] = s.width;
    w["height"] = s.height;
    w["x"] = s.x;
    w["y"] = s.y;
    w["prev_x"] = s.prev_x;
    w["prev_y"] = s.prev_y;
    w["maximized"] = s.maximized;
    w["visible"] = s.visible;
    w["decorated"] = s.decorated;
    w["fullscreen"] = s.fullscreen;
    root[label] = std::move(w);
  }
  return root.dump(2);
}

// The modes have to be reported before the geometry they cause. Otherwise a maximised 1920 by 1080
// would be stored as the normal size.
void WindowStateTracker::placed(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  state_.x = x;
  state_.y = y;
  if (state_.maximized || state_.fullscreen) return;
  state_.prev_x = x;
  state_.prev_y = y;
  state_.width = width;
  state_.height = height;
}

void WindowStateTracker::modes(bool maximized, bool fullscreen) {
  state_.maximized = maximized;
  state_.fullscreen = fullscreen;
}

Placement restore_placement(const WindowState& saved, uint32_t min_width, uint32_t min_height,
                            std::span<const Rect> monitors) {
  Placement p{.width = std::max(saved.width, min_width),
              .height = std::max(saved.height, min_height)};
  // A maximised or full-screen window is placed where it was before, so that the mode is
  // entered on that monitor and leaving it returns there.
  const bool normal = !saved.maximized && !saved.fullscreen;
  // Held in 64 bits, so that adding the width to a position near the int32_t limit cannot
  // overflow.
  const int64_t x = normal ? saved.x : saved.prev_x;
  const int64_t y = normal ? saved.y : saved.prev_y;
  // Enough of the top edge must be on one monitor for the title bar to be reachable.
  constexpr int64_t kGrip = 100;
  // Measures the overlap with one monitor at a time; parts on two monitors are not added up. With
  // x = -850 and width 1000 on a monitor from 0 to 1920, the overlap runs from 0 to 150 and
  // passes; x = -950 leaves 50 and fails. A window narrower than kGrip must fit with its full
  // width. The saved position is used unchanged, never shifted.
  for (const Rect& m : monitors) {
    const int64_t left = std::max<int64_t>(x, m.x);
    const int64_t right = std::min<int64_t>(x + p.width, int64_t(m.x) + m.width);
    const bool top_inside = y >= m.y && y < int64_t(m.y) + m.height;
    if (top_inside && right - left >= std::min<int64_t>(kGrip, p.width)) {
      p.position = std::pair<int32_t, int32_t>(int32_t(x), int32_t(y));
      break;
    }
  }
  return p;
}

}  // namespace fq::shell
