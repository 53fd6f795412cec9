/*
 * Checks the window-state file format, the tracker and the restore rule, with plain values and no
 * real window. The format tests go from exact text to records and back, then through damaged files
 * and single bad entries. The other two follow one window through its modes and place saved
 * windows on a pair of monitors.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>

namespace fq::shell {
namespace {

// Compared byte for byte with the formatter's output, so the indentation, the member order and the
// missing final newline all matter.
constexpr std::string_view kFile = R"({
  "main": {
    "width": 1280,
    "height": 820,
    "x": -20,
    "y": 40,
    "prev_x": 100,
    "prev_y": 120,
    "maximized": true,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

TEST(WindowStateFile, ExactFormatRoundTrips) {
  const auto states = parse_window_states(kFile);
  ASSERT_TRUE(states);
  // The members not named here keep their defaults, which for visible and decorated is true, as in
  // the file.
  const WindowState expected{.width = 1280,
                             .height = 820,
                             .x = -20,
                             .y = 40,
                             .prev_x = 100,
                             .prev_y = 120,
                             .maximized = true};
  EXPECT_EQ(states->at("main"), expected);
  EXPECT_EQ(format_window_states(*states), kFile);
}

TEST(WindowStateFile, DamagedFilesAndEntries) {
  // Empty, cut short, the wrong kind of root twice, and a valid object with text after it.
  for (const std::string_view bad : {"", "{", "[]", "null", "{\"main\":{}} x"})
    EXPECT_FALSE(parse_window_states(bad)) << bad;

  // Left without its closing brace so that a case can append to it or swap a member. The width
  // member with the opening brace takes 11 characters, so substr(11) starts at "height".
  const std::string good =
      R"({"width":1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,)"
      R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false)";
  // The numbers sit at the type limits: 4294967296 is one too many for the width and 2147483648
  // one too many for x, while -2147483648 is the lowest x allowed and is kept. The last case puts
  // 0 in place of the first false, which must not pass as a boolean.
  const struct {
    std::string entry;
    bool kept;
  } cases[] = {
      {good + "}", true},
      {good + ",\"extra\":1}", true},
      {R"({"width":1})", false},
      {R"({"width":-1,)" + good.substr(11) + "}", false},
      {R"({"width":4294967296,)" + good.substr(11) + "}", false},
      {R"({"width":1.5,)" + good.substr(11) + "}", false},
      {R"({"width":"1",)" + good.substr(11) + "}", false},
      {good.substr(0, good.find("\"x\":3")) + R"("x":2147483648,)" +
           good.substr(good.find("\"y\"")) + "}",
       false},
      {good.substr(0, good.find("\"x\":3")) + R"("x":-2147483648,)" +
           good.substr(good.find("\"y\"")) + "}",
       true},
      {good.substr(0, good.find("false")) + "0" + good.substr(good.find("false") + 5) + "}", false},
  };
  for (const auto& c : cases) {
    // The array under "other" is no window entry; it must be dropped without taking "main" or the
    // whole file with it.
    const auto states = parse_window_states(R"({"main":)" + c.entry + R"(,"other":[]})");
    ASSERT_TRUE(states) << c.entry;
    EXPECT_EQ(states->contains("main"), c.kept) << c.entry;
    EXPECT_FALSE(states->contains("other"));
  }
}

TEST(WindowStateTracker, KeepsTheNormalGeometryAcrossMaximising) {
  WindowStateTracker t(WindowState{.width = 1280, .height = 820});
  // This becomes the normal geometry. The maximised placement that follows moves x and y to 0 but
  // must leave 100, 120 and 1300 by 900 as they are.
  t.placed(100, 120, 1300, 900);
  t.modes(true, false);
  t.placed(0, 0, 1920, 1080);
  EXPECT_EQ(t.state(), (WindowState{.width = 1300,
                                    .height = 900,
                                    .x = 0,
                                    .y = 0,
                                    .prev_x = 100,
                                    .prev_y = 120,
                                    .maximized = true}));
  t.modes(false, false);
  // Back in normal mode, so prev_x follows to 110; the full-screen placement below must not change
  // it again.
  t.placed(110, 130, 1300, 900);
  EXPECT_EQ(t.state().prev_x, 110);
  EXPECT_EQ(t.state().width, 1300u);
  t.modes(false, true);
  t.placed(0, 0, 1920, 1080);
  EXPECT_EQ(std::tie(t.state().prev_x, t.state().width), std::make_tuple(110, 1300u));
}

TEST(WindowStateRestore, Placement) {
  // Side by side: the second covers x from 1920 up to 3200, so a window saved at 5000 is on
  // neither.
  const Rect monitors[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const struct {
    WindowState saved;
    uint32_t width, height;
    std::optional<std::pair<int32_t, int32_t>> position;
  } cases[] = {
      {{.width = 1300, .height = 900, .x = 50, .y = 60}, 1300, 900, {{50, 60}}},
      {{.width = 100, .height = 100, .x = 50, .y = 60}, 880, 560, {{50, 60}}},
      // Maximised: placed where it was before, on the second monitor.
      {{.width = 1300,
        .height = 900,
        .x = 1920,
        .y = 0,
        .prev_x = 2000,
        .prev_y = 10,
        .maximized = true},
       1300,
       900,
       {{2000, 10}}},
      // Mostly off the left edge, but the right part of the title bar is reachable.
      {{.width = 1000, .height = 900, .x = -850, .y = 10}, 1000, 900, {{-850, 10}}},
      {{.width = 1000, .height = 900, .x = -950, .y = 10}, 1000, 900, std::nullopt},
      // A monitor that is gone, or a title bar above every screen.
      {{.width = 1000, .height = 900, .x = 5000, .y = 10}, 1000, 900, std::nullopt},
      {{.width = 1000, .height = 900, .x = 10, .y = -5}, 1000, 900, std::nullopt},
  };
  for (const auto& c : cases) {
    // The minimum of 880 by 560 is what enlarges the saved 100 by 100 window in the second case.
    const Placement p = restore_placement(c.saved, 880, 560, monitors);
    EXPECT_EQ(std::tie(p.width, p.height), std::tie(c.width, c.height)) << c.saved.x;
    EXPECT_EQ(p.position, c.position) << c.saved.x;
  }
}

}  // namespace
}  // namespace fq::shell
