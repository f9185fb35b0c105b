// The floating windows at start-up: their options, the icon's height and start position, the saved position
// kept on the screen, and close requests that become hides.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/floating_windows.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "support/temp_dir.hpp"

namespace {

using floating_windows::LogicalPoint;
using window_shell::Monitor;

// The larger of the two scales sets the height, after the scale rule is applied, and the result
// never drops under 126. So 0.9 with 0.99 would give 124.74 and ends at 126, while 3.0 is first
// cut to 2.0 and gives 252.
TEST(FloatingWindows, IconHeightFollowsTheLargerScale) {
  struct Case {
    double scale, tray;
    double height;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The last rows pin the rounding to hundredths: 1.234 counts as 1.23 and 1.235 as 1.24. A scale
  // that is not finite must not win as the larger one: NaN leaves 1.2 to decide, and infinity
  // gives 126, not the 252 of the upper limit.
  const Case cases[] = {
      {0.7, 0.7, 126}, {1.5, 0.7, 189}, {0.7, 1.5, 189}, {3.0, 0.7, 252}, {0.3, 0.3, 126},
      {0.9, 0.99, 126}, {nan, 1.2, 126 * 1.2}, {inf, 0.7, 126}, {1.234, 0.7, 126 * 1.23}, {1.235, 0.7, 126 * 1.24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.tray));
    EXPECT_NEAR(floating_windows::overlay_window_height(c.scale, c.tray), c.height, 1e-9);
  }
  // The limits show here directly, since the 126 floor of the height hides the lower one: 0.5 ×
  // 126 is only 63.
  EXPECT_EQ(floating_windows::scale_rule(0.3), 0.5);
  EXPECT_EQ(floating_windows::scale_rule(7), 2.0);
}

TEST(FloatingWindows, StartsCentredSixPointsAboveTheBottom) {
  // The monitor's size is in physical pixels and the answer in logical points: 2880 × 1800 at
  // scale 2 is 1440 × 900, so x is (1440 − 300) / 2 = 570 and y is 900 − 126 − 6 = 768.
  EXPECT_EQ(floating_windows::start_position(Monitor{2880, 1800, 2}, 300, 126), (LogicalPoint{570, 768}));
  // With no monitor to measure, a fixed point is used whatever the window's size.
  EXPECT_EQ(floating_windows::start_position(std::nullopt, 300, 126), (LogicalPoint{600, 800}));
}

// Saved positions are physical pixels, unlike the start position, so the window's logical size is
// multiplied by the monitor's scale before the limits are worked out. Fractions are cut off, not
// rounded (100.9 becomes 100), and NaN becomes 0.
TEST(FloatingWindows, ASavedPositionStaysOnThePrimaryMonitor) {
  const Monitor screen{2880, 1800, 2};
  struct Case {
    double x, y;
    window_shell::Point at;
  };
  const Case cases[] = {
      {5000, -40, {2280, 0}},   // 2880 − 300 × 2
      {100, 5000, {100, 1548}}, // 1800 − 126 × 2
      {100.9, 200.2, {100, 200}},
      {std::numeric_limits<double>::quiet_NaN(), 10, {0, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(floating_windows::saved_position(screen, c.x, c.y, 300, 126), c.at);
  // Without a monitor the saved values stand as they are, saturated to 32-bit integers.
  EXPECT_EQ(floating_windows::saved_position(std::nullopt, 5000, -40, 300, 126), (window_shell::Point{5000, -40}));
  EXPECT_EQ(floating_windows::saved_position(std::nullopt, 1e12, -1e12, 300, 126),
            (window_shell::Point{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}));
  // A window wider than the screen goes to its left edge.
  EXPECT_EQ(floating_windows::saved_position(Monitor{400, 300, 2}, 50, 50, 300, 126), (window_shell::Point{0, 48}));
}

// No pointer poll: its steps are tested on their own.
const floating_icon::Sleep no_poll;

class CreateFloatingWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    shell.start();
  }
  test_support::TempDir dir;
  // Runs the creation on the shell's main thread and hands back its error, or nullopt on success.
  // The result is captured by reference and read straight after, so this relies on on_main
  // returning only once the step has run.
  std::optional<std::string> create(setup::StartupSettings settings) {
    std::optional<std::string> result;
    shell.on_main([&] { result = floating_windows::create_floating_windows(shell, [=] { return settings; }, no_poll); });
    return result;
  }
  // Declared after the folder, so it is destroyed first, while the data folder still exists.
  memory_shell::MemoryShell shell;
};

TEST_F(CreateFloatingWindows, MakesThreeHiddenFloatingWindowsAndShowsTheIcon) {
  ASSERT_EQ(create({}), std::nullopt);
  struct Case {
    const char* label;
    const char* page;
    double width, height;
    bool shadow, visible;
  };
  auto overlay = shell.window("overlay");
  ASSERT_TRUE(overlay);
  const Case cases[] = {
      {"overlay", "index.html?overlay=1", overlay->options.size.width, 126, false, true},
      {"note-popup", "index.html?notepopup=1", 368, 150, true, false},
      {"prompt-palette", "index.html?palette=1", 680, 64, true, false},
  };
  // All three windows are expected at this one point, worked out from the icon's width and not
  // from their own.
  LogicalPoint start = floating_windows::start_position(Monitor{2880, 1800, 2}, overlay->options.size.width, 126);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto w = shell.window(c.label);
    ASSERT_TRUE(w);
    const auto& o = w->options;
    EXPECT_EQ(o.page, c.page);
    EXPECT_EQ(o.title, "");
    EXPECT_EQ(o.size, (window_shell::Size{c.width, c.height}));
    EXPECT_EQ(o.x, start.x);
    EXPECT_EQ(o.y, start.y);
    // The options ask for a hidden window even for the icon; it is visible below because it is
    // shown in a separate step after it is made.
    EXPECT_FALSE(o.visible);
    EXPECT_FALSE(o.resizable);
    EXPECT_FALSE(o.decorations);
    EXPECT_TRUE(o.transparent);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_FALSE(o.focused);
    EXPECT_TRUE(o.focusable);
    EXPECT_TRUE(o.all_workspaces);
    EXPECT_EQ(o.shadow, c.shadow);
    EXPECT_EQ(w->visible, c.visible);
    EXPECT_FALSE(w->focused);
  }
  EXPECT_EQ(overlay->level, 101);
}

TEST_F(CreateFloatingWindows, MovesTheIconToItsSavedPlaceOnlyWhenBothValuesAreSaved) {
  setup::StartupSettings only_x;
  only_x.overlay_x = 40;
  ASSERT_EQ(create(only_x), std::nullopt);
  auto j = shell.journal();
  // rfind with position 0 matches only at the start of a line, so this counts the journal lines
  // that begin with the call's name.
  EXPECT_EQ(std::count_if(j.begin(), j.end(), [](auto& l) { return l.rfind("set_window_position", 0) == 0; }), 0);

  // A second shell is needed, as the first one already holds its three windows.
  memory_shell::MemoryShell other;
  other.start();
  setup::StartupSettings both;
  both.overlay_x = 5000;
  both.overlay_y = -40;
  other.on_main([&] { floating_windows::create_floating_windows(other, [=] { return both; }, no_poll); });
  double width = other.window("overlay")->options.size.width;
  // Both saved values lie off the screen: x is pulled back to the right edge, less the window's
  // physical width, and −40 becomes 0.
  EXPECT_EQ(other.window("overlay")->position, (window_shell::Point{int(2880 - width * 2), 0}));
}

TEST_F(CreateFloatingWindows, StopsAtTheFirstWindowThatCannotBeMade) {
  // Must come before the creation. The icon is made earlier and stays in place after the failure,
  // while the palette, next in order, is never reached.
  shell.refuse_window("note-popup");
  EXPECT_EQ(create({}), "The window note-popup could not be created.");
  EXPECT_TRUE(shell.window("overlay"));
  EXPECT_FALSE(shell.window("prompt-palette"));
}

TEST_F(CreateFloatingWindows, ClosingTheCardWindowOrThePaletteHidesIt) {
  ASSERT_EQ(create({}), std::nullopt);
  for (const char* label : {"note-popup", "prompt-palette"}) {
    SCOPED_TRACE(label);
    bool kept = false;
    shell.on_main([&] {
      // Both windows start hidden, so each is shown first; otherwise the last check would pass
      // without the close request doing anything.
      shell.show_window(label, true);
      kept = shell.request_close(label);
    });
    shell.on_main([] {});  // the palette hides in a step posted to the main thread: let it run first
    EXPECT_TRUE(kept);
    ASSERT_TRUE(shell.window(label));
    EXPECT_FALSE(shell.window(label)->visible);
  }
}

}  // namespace
