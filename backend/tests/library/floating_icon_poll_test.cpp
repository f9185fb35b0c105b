// The floating icon's pointer poll on the memory shell's pointer: hover and click margins, a drag that outruns
// the icon, and the click-away of the prompt palette and the quick-add window with its timings.
#include <gtest/gtest.h>

#include "library/floating_icon.hpp"
#include "library/prompt_palette.hpp"
#include "library/floating_fixture.hpp"
#include "platform/memory_shell.hpp"

namespace {

using floating_fixture::add_window;
using floating_fixture::eventually;

using window_shell::PointerState;
using window_shell::mouse_buttons::kLeft;

// The quick-add window as the poll sees it; closing is counted.
struct QuickAddSide : floating_icon::TaskSide {
  floating_icon::QuickAdd state{"task-add"};
  int closed = 0;
  floating_icon::QuickAdd quick_add() override { return state; }
  void close_quick_add(window_shell::WindowShell&) override { ++closed; }
};

class PointerPoll : public ::testing::Test {
 protected:
  void SetUp() override {
    side = std::make_shared<QuickAddSide>();
    floating_icon::bind_task_side(side);
    shell.start();
    // Scale 2: the icon window at (1000, 1000), 200 × 252 physical.
    add_window(shell, "overlay", {100, 126}, {1000, 1000});
  }
  void TearDown() override {
    shell.stop();
    floating_icon::bind_task_side(nullptr);
  }
  // One step with the pointer at (x, y) physical and these buttons held.
  void step(int x, int y, std::uint32_t buttons = 0, std::int64_t now = 1'000'000) {
    shell.set_pointer(PointerState{{x, y}, buttons});
    shell.on_main([&] { floating_icon::poll_step(shell, cells, now); });
  }
  std::vector<bool> hovers() {
    std::vector<bool> out;
    for (const auto& e : shell.events())
      if (e.name == "overlay-hover") out.push_back(e.payload.get<bool>());
    return out;
  }
  bool passthrough() { return shell.window("overlay")->pointer_passthrough; }

  std::shared_ptr<QuickAddSide> side;
  memory_shell::MemoryShell shell;
  floating_icon::PollCells cells;
};

TEST_F(PointerPoll, MarginsDecideHoverAndClickThrough) {
  // Before a hit area is reported the whole window counts and always takes clicks.
  step(1005, 1005);
  EXPECT_EQ(hovers(), (std::vector<bool>{true}));
  step(900, 900);
  EXPECT_EQ(hovers(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(passthrough());

  floating_icon::set_overlay_hit_area(30, 60, 40, 40);  // physical 1060..1140 × 1120..1200
  floating_icon::set_overlay_hit_area(30, 60, 0, 40);   // ignored: no width
  ASSERT_EQ(floating_icon::overlay_hit_area(), (floating_icon::HitArea{30, 60, 40, 40}));
  struct Case {
    const char* where;
    int x, y;
    bool hover, takes_clicks;
  } cases[] = {
      {"inside", 1100, 1150, true, true},
      {"2 points out", 1056, 1150, true, true},
      {"10 points out", 1040, 1150, false, true},
      {"25 points out", 1010, 1150, false, false},
      {"back inside", 1100, 1150, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    step(c.x, c.y);
    EXPECT_EQ(hovers().back(), c.hover);
    EXPECT_EQ(passthrough(), !c.takes_clicks);
  }
  // Only changes are sent: resting inside sends nothing more.
  auto before = hovers().size();
  step(1101, 1151);
  step(1102, 1152);
  EXPECT_EQ(hovers().size(), before);
}

TEST_F(PointerPoll, ADragThatOutrunsTheIconKeepsHoverAndClicks) {
  floating_icon::set_overlay_hit_area(30, 60, 40, 40);
  step(1100, 1150, kLeft);
  floating_icon::OVERLAY_DRAGGING = true;
  step(1500, 1500, kLeft);
  EXPECT_EQ(hovers(), (std::vector<bool>{true}));
  EXPECT_FALSE(passthrough());
  floating_icon::OVERLAY_DRAGGING = false;
  step(1500, 1500);
  EXPECT_EQ(hovers(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(passthrough());
}

TEST_F(PointerPoll, APressElsewhereHidesThePaletteButNotOnItOrTheIcon) {
  add_window(shell, prompt_palette::kLabel, {680, 64}, {0, 0});
  prompt_palette::PALETTE_VISIBLE = true;
  auto palette_open = [&] { return shell.window(prompt_palette::kLabel)->visible; };
  struct Case {
    const char* where;
    int x, y;
    bool stays;
  } cases[] = {{"inside the palette", 100, 50, true}, {"on the icon", 1100, 1150, true}, {"elsewhere", 1800, 100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    step(c.x, c.y, kLeft);
    step(c.x, c.y, 0);
    EXPECT_EQ(palette_open(), c.stays);
  }
  // A click too short for any step to see a held button does not count for the palette.
  shell.on_main([&] { shell.show_window(prompt_palette::kLabel, false); });
  shell.count_presses();
  step(1800, 100);
  EXPECT_TRUE(palette_open());
  prompt_palette::PALETTE_VISIBLE = false;
}

TEST_F(PointerPoll, QuickAddClosesOnAClickAwayOnlyAfterItsGraceTimes) {
  add_window(shell, "task-add", {300, 60}, {0, 0});
  side->state.visible = true;
  const std::int64_t now = 1'000'000;
  struct Case {
    const char* what;
    std::int64_t shown_at, drag_armed, last_move;
    int x, y;
    bool closes;
  } cases[] = {
      {"inside the quick-add window", now - 5000, 0, 0, 100, 50, false},
      {"near the icon", now - 5000, 0, 0, 1100, 1150, false},
      {"just shown", now - 299, 0, 0, 1800, 100, false},
      {"after 300 ms", now - 300, 0, 0, 1800, 100, true},
      {"drag armed recently", now - 5000, now - 699, 0, 1800, 100, false},
      {"moved recently", now - 5000, 0, now - 100, 1800, 100, false},
      {"all settled", now - 5000, now - 700, now - 700, 1800, 100, true},
      {"clock behind the stamps", now + 50, 0, 0, 1800, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    side->state.shown_at_ms = c.shown_at;
    side->state.drag_armed_ms = c.drag_armed;
    side->state.last_move_ms = c.last_move;
    int before = side->closed;
    // A click between two steps: seen only through the press count.
    shell.count_presses();
    step(c.x, c.y, 0, now);
    EXPECT_EQ(side->closed - before, c.closes ? 1 : 0);
  }
  // No click, no close.
  int before = side->closed;
  step(1800, 100, 0, now);
  EXPECT_EQ(side->closed, before);
}

}  // namespace
