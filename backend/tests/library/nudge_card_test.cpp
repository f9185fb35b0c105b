// The card window: the gate that lets only the newest card show, the size reports, placement beside the icon,
// the hover thread with its final false, and a missing card window.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "library/floating_icon.hpp"
#include "library/nudge_card.hpp"
#include "library/floating_fixture.hpp"
#include "platform/memory_shell.hpp"

namespace {

using floating_fixture::add_window;
using floating_fixture::eventually;

using nudge_card::CardSize;

// Runs the card code against an in-memory shell with one 2000 × 1200 monitor at scale 2. Window
// sizes are in points and positions in physical pixels, so a card 368 points wide covers 736
// pixels.
class NudgeCard : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.start();
    shell.set_monitor(window_shell::Monitor{2000, 1200, 2});
    shell.set_monitor_frames({{0, 0, 2000, 1200, 2}});
    add_window(shell, "overlay", {100, 126}, {900, 800});
    add_window(shell, "note-popup", {368, 150}, {0, 0});
  }
  void TearDown() override {
    // The gate and the current kind are read without a shell, so they outlive this fixture's shell
    // and would carry over into the next test. The empty call then lets work already queued on the
    // main thread run before the shell stops.
    nudge_card::reset_for_tests();
    shell.on_main([] {});
    shell.stop();
  }
  // With no window named, events to all windows count. Comparing both counts shows that a card
  // went to its own window and nowhere else.
  int count(const std::string& name, const std::string& window = "") {
    int n = 0;
    for (const auto& e : shell.events()) n += e.name == name && (window.empty() || e.window == window);
    return n;
  }
  // Each first showing raises the window to the icon's level once.
  int shows() {
    auto j = shell.journal();
    return int(std::count(j.begin(), j.end(), "set_window_level note-popup 101"));
  }
  // Waits for the main thread to get through what was queued before this call, so that the checks
  // see the finished state.
  void settle() { shell.on_main([] {}); }
  memory_shell::MemoryShell shell;
};

// Each row gives the state after its act. A present raises issued, but shown follows only when
// that token is measured: after the newer card the gate reads issued 2, shown 1, with the old card
// still visible. A report for token 1 then changes nothing, and the report for token 2 makes both
// 2. After the dismissal a late report for token 2 does not open the card again, as that token has
// already been shown.
TEST_F(NudgeCard, OnlyTheNewestCardShowsAndOnlyOnce) {
  struct Step {
    const char* what;
    std::function<void()> act;
    std::uint64_t issued, shown;
    bool visible;
    int shows;
  };
  // Declared before the table because the lambdas hold them by reference: each token is filled in
  // by one step and read by later ones. A long pause between a present and its report would let
  // the 450 ms fallback show the card first.
  std::uint64_t first = 0, second = 0;
  Step steps[] = {
      {"present", [&] { first = nudge_card::present(shell, "reminder-card", "reminder", vx::json::object()); }, 1, 0,
       false, 0},
      {"token 0", [&] { nudge_card::ready(shell, 0, 300, 100, 0); }, 1, 0, false, 0},
      {"not a number", [&] { nudge_card::ready(shell, first, std::nan(""), 100, 0); }, 1, 0, false, 0},
      {"first report", [&] { nudge_card::ready(shell, first, 300, 100, 0); }, 1, 1, true, 1},
      {"second report", [&] { nudge_card::ready(shell, first, 320, 200, 0); }, 1, 1, true, 1},
      {"newer card", [&] { second = nudge_card::present(shell, "slot-card", "slot", vx::json::object()); }, 2, 1,
       true, 1},
      {"older token", [&] { nudge_card::ready(shell, first, 300, 100, 0); }, 2, 1, true, 1},
      {"newer measured", [&] { nudge_card::ready(shell, second, 300, 100, 0); }, 2, 2, true, 2},
      {"dismissed", [&] { shell.on_main([&] { nudge_card::dismiss_note_popup(shell); }); }, 2, 2, false, 2},
      {"late report", [&] { nudge_card::ready(shell, second, 300, 100, 0); }, 2, 2, false, 2},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    settle();
    auto g = nudge_card::gate();
    EXPECT_EQ(g.issued, s.issued);
    EXPECT_EQ(g.shown, s.shown);
    EXPECT_EQ(g.visible, s.visible);
    EXPECT_EQ(shows(), s.shows);
  }
  EXPECT_EQ(nudge_card::current_kind(), "");
  // The cards went to the card window only, with their tokens; the icon heard of each change of "up".
  EXPECT_EQ(count("reminder-card", "note-popup"), 1);
  EXPECT_EQ(count("reminder-card"), 1);
  EXPECT_EQ(count("overlay-card", "overlay"), 3);  // shown, shown again as first, hidden
}

// Widths below 240 and heights below 40 are raised, and an inset of 60 is cut to 40. With no inset
// the largest size is 520 × 620. The last row keeps its width of 600, so the width limit grows
// with the inset: 520 + 2 × 40 = 600.
TEST_F(NudgeCard, SizeReportsAreClampedAndTheFallbackShowsTheLastSize) {
  struct Case {
    double width, height, inset;
    CardSize stored;
  } cases[] = {{100, 10, 60, {240, 40, 40}}, {900, 900, 0, {520, 620, 0}}, {600, 100, 40, {600, 100, 40}}};
  for (const auto& c : cases) {
    auto token = nudge_card::present(shell, "reminder-card", "reminder", vx::json::object());
    nudge_card::ready(shell, token, c.width, c.height, c.inset);
    EXPECT_EQ(nudge_card::size(), c.stored);
  }
  settle();
  // Not measured in time: shown after 450 ms at the last size.
  auto token = nudge_card::present(shell, "no-target-result", "note", {{"text", "later"}});
  // No report is sent for this token, so only the fallback can make it the shown one.
  ASSERT_TRUE(eventually([&] { return nudge_card::gate().shown == token; }));
  settle();
  // This is the size from the last row of the table, so reordering the rows changes what is
  // expected here.
  EXPECT_EQ(shell.window("note-popup")->size, (window_shell::Size{600, 100}));
}

// The card is centred on the icon: 900 + 100 - 368 = 632. With the icon at y 200 there are 176
// pixels above and 724 below, so below wins, and the card of 1000 is pulled up to 1200 - 1000 =
// 200 to stay on the monitor. At y 474 both sides have 450, and the card goes above, held at 0. An
// inset of 10 points lets the card sit 20 pixels lower, inside the gap.
TEST_F(NudgeCard, CardsGoAboveTheIconBelowWhenCrampedAndStayOnTheMonitor) {
  struct Case {
    const char* name;
    window_shell::Point icon;
    double width, height, inset;
    window_shell::Point card;
  } cases[] = {
      // Icon 200 × 252 physical; card 368 × 150 points = 736 × 300 physical; gap 24.
      {"room above", {900, 800}, 368, 150, 0, {900 + 100 - 368, 800 - 24 - 300}},
      {"no room above", {900, 100}, 368, 150, 0, {900 + 100 - 368, 100 + 252 + 24}},
      // 500 points = 1000 physical: no side has room; the larger one wins, above on a tie.
      {"cramped, more room below", {900, 200}, 368, 500, 0, {632, 200}},
      {"cramped, tie goes above", {900, 474}, 368, 500, 0, {632, 0}},
      {"margin may overhang", {900, 800}, 368, 150, 10, {632, 800 - 24 - 300 + 20}},
      {"wider than the monitor", {900, 800}, 1200, 150, 0, {0, 476}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell.on_main([&] {
      shell.set_window_position("overlay", c.icon);
      nudge_card::place(shell, "note-popup", c.width, c.height, c.inset);
    });
    EXPECT_EQ(shell.window("note-popup")->position, c.card);
    EXPECT_EQ(shell.window("note-popup")->size, (window_shell::Size{c.width, c.height}));
  }
  // The icon's own extent, when reported, is what the card keeps its gap from.
  ASSERT_TRUE(nudge_card::set_mark(-0.0, 20));
  // Refused are a top below zero, a span without height, a bottom of 4001 and a top that is not a
  // number. The -0.0 above passes because it compares equal to zero.
  for (auto [top, bottom] : {std::pair{-1.0, 10.0}, {5, 5}, {0, 4001}, {std::nan(""), 3}})
    EXPECT_FALSE(nudge_card::set_mark(top, bottom));
  ASSERT_TRUE(nudge_card::set_mark(100, 126));
  shell.on_main([&] {
    shell.set_window_position("overlay", {900, 800});
    nudge_card::place(shell, "note-popup", 368, 150, 0);
  });
  // The mark starts 100 points down the icon window, which is 200 pixels, so the card ends up at
  // 676 instead of 476.
  EXPECT_EQ(shell.window("note-popup")->position, (window_shell::Point{632, 800 + 200 - 24 - 300}));
}

TEST_F(NudgeCard, TheHoverThreadReportsCrossingsAndAFinalFalse) {
  auto token = nudge_card::present(shell, "reminder-card", "reminder", vx::json::object());
  nudge_card::ready(shell, token, 368, 150, 0);
  settle();
  // Taken after settling, when the card has its place. The pointer positions below are offsets
  // from this corner: 10 pixels inside or 10 to the left of it.
  auto at = shell.window("note-popup")->position;
  shell.set_pointer(window_shell::PointerState{{at.x + 10, at.y + 10}, 0});
  // Each crossing is awaited before the pointer moves again, since a move the hover thread had not
  // yet seen would go unreported.
  ASSERT_TRUE(eventually([&] { return count("card-hover", "note-popup") == 1; }));
  shell.set_pointer(window_shell::PointerState{{at.x - 10, at.y + 10}, 0});
  ASSERT_TRUE(eventually([&] { return count("card-hover", "note-popup") == 2; }));
  shell.set_pointer(window_shell::PointerState{{at.x + 10, at.y + 10}, 0});
  ASSERT_TRUE(eventually([&] { return count("card-hover", "note-popup") == 3; }));
  // Hidden while the pointer is over it: one final false.
  shell.on_main([&] { nudge_card::hide(shell); });
  ASSERT_TRUE(eventually([&] { return count("card-hover", "note-popup") == 4; }));
  // Gives the thread time to send a surplus event, which the exact list below would then catch.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto events = shell.events();
  std::vector<bool> hovers;
  for (const auto& e : events)
    if (e.name == "card-hover") hovers.push_back(e.payload.get<bool>());
  EXPECT_EQ(hovers, (std::vector<bool>{true, false, true, false}));
}

// A present with nowhere to show its card must not leave a token waiting: the gate is not up, no
// kind is current and no card event goes out.
TEST_F(NudgeCard, PresentingWithoutTheCardWindowRetiresTheToken) {
  shell.on_main([&] { shell.request_close("note-popup"); });
  ASSERT_FALSE(shell.has_window("note-popup"));
  nudge_card::present(shell, "reminder-card", "reminder", vx::json::object());
  EXPECT_FALSE(nudge_card::gate().up());
  EXPECT_EQ(nudge_card::current_kind(), "");
  EXPECT_EQ(count("reminder-card"), 0);
  // Without the icon window the card window is only sized.
  shell.on_main([&] { shell.request_close("overlay"); });
  // The odd position 5, 6 makes any move visible, while the size has to change from 368 × 150 to
  // 300 × 90.
  add_window(shell, "note-popup", {368, 150}, {5, 6});
  shell.on_main([&] { nudge_card::place(shell, "note-popup", 300, 90, 0); });
  EXPECT_EQ(shell.window("note-popup")->position, (window_shell::Point{5, 6}));
  EXPECT_EQ(shell.window("note-popup")->size, (window_shell::Size{300, 90}));
}

}  // namespace
