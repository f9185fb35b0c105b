// The quick-add window on the memory shell with a clock the test moves: sizes, placement, the own-move filter,
// the closing rules, late reports after a close, and the form and the assistant card taking turns.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "tasks/task_add_window.hpp"

namespace {

namespace taw = task_add_window;
using window_shell::MonitorFrame;
using window_shell::Point;
using window_shell::Rect;

// Runs the window code with no real waiting or threads of its own: time moves only when a test or
// a sleep adds to the clock, and each body handed over to be spawned stays in a list until a test
// runs it by index. A test can therefore put a late report or a close between two steps of an
// opening.
class QuickAddWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    taw::reset();
    // The three hooks are the current time, the sleep and the spawn. A sleep returns at once and
    // moves the clock on by its length, so code that waits sees its time as passed.
    taw::use_clock({[this] { return now.load(); }, [this](std::chrono::milliseconds ms) { now += ms.count(); },
                    [this](std::function<void()> body) {
                      std::lock_guard lock(spawned_mutex);
                      spawned.push_back(std::move(body));
                    }});
    shell.set_monitor_frames({{0, 0, 2880, 1800, 2}});
    shell.start();
    window_shell::TrayIcon icon;
    icon.id = "main-tray";
    shell.on_main([&] { shell.set_tray(icon); });
  }
  void TearDown() override {
    // The shell stops and the clock is put back before the fixture goes, because the clock's
    // functions hold a pointer to this fixture.
    shell.stop();
    taw::use_clock(taw::real_clock());
    taw::reset();
    data_folder::set_data_dir_override({});
  }

  std::size_t spawned_count() {
    std::lock_guard lock(spawned_mutex);
    return spawned.size();
  }
  void run_spawned(std::size_t index) {
    std::function<void()> body;
    {
      std::lock_guard lock(spawned_mutex);
      // The body is copied out and run after the lock is released. A body that spawns another
      // would otherwise lock the same mutex twice, and the list may move its elements when it
      // grows.
      body = spawned.at(index);
    }
    body();
    flush();
  }
  // An empty step on the main thread: work queued there before it has run by the time a test reads
  // the window or the events.
  void flush() { shell.on_main([] {}); }
  // Starts an open and runs its worker; answers the open's token.
  std::uint64_t open(bool list = false, bool from_tray = false, bool assistant = false) {
    const std::size_t before = spawned_count();
    taw::open_with(shell, list, from_tray, assistant);
    // Nothing spawned means the open was turned down. The answer is then 0, and the fallback index
    // keeps its old value.
    if (spawned_count() == before) return 0;
    // The worker sits at the old count and the body that shows a silent page comes right after it.
    // With 2 bodies so far, the worker is at 2 and the fallback at 3.
    fallback = before + 1;
    run_spawned(before);
    auto request = taw::pending();
    return request ? request->token : 0;
  }
  void report(std::uint64_t token, double width = 420, double height = 236, double inset = 10) {
    taw::ready(shell, token, width, height, inset);
    flush();
  }
  // Reads through the window without a check, so an open must have built it first.
  Point position() { return shell.window(taw::kLabel)->position; }
  bool visible() { return shell.window(taw::kLabel) && shell.window(taw::kLabel)->visible; }
  int events_named(const std::string& name) {
    int n = 0;
    for (const auto& e : shell.events()) n += e.name == name;
    return n;
  }

  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  std::atomic<std::uint64_t> now{1'700'000'000'000};
  std::mutex spawned_mutex;
  std::vector<std::function<void()>> spawned;
  // Index into the spawned list, overwritten by each successful open: it belongs to the latest
  // one.
  std::size_t fallback = 0;
};

TEST_F(QuickAddWindow, BuildsOneHiddenFloatingWindowAndHandsOutGrowingTokens) {
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.assistant_enabled = true; }), std::nullopt);
  EXPECT_EQ(open(), 1u);
  const auto built = shell.window(taw::kLabel);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->options.page, "index.html?taskadd=1");
  EXPECT_FALSE(built->options.decorations);
  EXPECT_TRUE(built->options.transparent);
  EXPECT_TRUE(built->options.always_on_top);
  EXPECT_TRUE(built->options.all_workspaces);
  EXPECT_FALSE(built->options.visible);
  EXPECT_FALSE(built->options.focused);
  EXPECT_FALSE(built->visible);
  EXPECT_EQ(open(), 2u);
  EXPECT_EQ(open(true, true, true), 3u);
  const auto request = taw::pending();
  // The third open asked for the list and the assistant card together; the card wins and the list
  // is dropped.
  EXPECT_FALSE(request->list);
  EXPECT_TRUE(request->assistant);
  report(2);  // an earlier open's report
  EXPECT_FALSE(visible());
  const auto journal = shell.journal();
  // Three opens share one window: it is created once, then used again.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "create_window task-add"), 1);
  EXPECT_EQ(shell.events().back().name, "task-add-open");
  EXPECT_EQ(shell.events().back().payload["token"], 3);
  EXPECT_EQ(shell.events().back().window, taw::kLabel);
}

TEST_F(QuickAddWindow, ClampsTheReportedSizeAndCapsItsHeight) {
  const auto token = open();
  // A reported width, height and inset, with the size kept from them. Widths end up within 280 to
  // 540, heights within 60 to 560 and insets within 0 to 40, so 100 wide becomes 280 and an inset
  // of 55 becomes 40.
  struct Case {
    double width, height, inset;
    taw::Reported size;
  };
  const Case cases[] = {
      {100, 236, 0, {280, 236, 0}},  {900, 236, 10, {540, 236, 10}}, {420, 236, 55, {420, 236, 40}},
      {420, 236, -3, {420, 236, 0}}, {420, 10, 0, {420, 60, 0}},      {420, 9999, 20, {420, 560, 20}},
  };
  for (const Case& c : cases) {
    report(token, c.width, c.height, c.inset);
    const auto size = taw::reported_size();
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height);
    EXPECT_EQ(size.inset, c.size.inset);
  }
  // The 560 checked next is left from the last case, which shows that neither this report nor the
  // one with token 0 changed anything.
  report(token, std::nan(""), 100, 0);  // ignored
  EXPECT_EQ(taw::reported_size().height, 560);
  report(0, 300, 100, 0);
  EXPECT_EQ(taw::reported_size().height, 560);

  // The cap follows the monitor's height in points, not pixels. At scale 2, 1800 pixels are 900
  // points and give 520, 1200 are 600 and give 420, 640 are 320 and give 240. It is separate from
  // the 560 limit on the reported size.
  const std::pair<double, double> caps[] = {{1800, 520}, {1200, 420}, {640, 240}};
  for (auto [physical_height, cap] : caps) {
    shell.set_monitor_frames({{0, 0, 2880, physical_height, 2}});
    shell.on_main([&] { EXPECT_EQ(taw::cap_for(shell, Rect{100, 0, 40, 40}), cap) << physical_height; });
  }
  // With no monitor known at all, the cap is the largest of the three, 520.
  shell.set_monitor_frames({});
  shell.set_monitor(std::nullopt);
  shell.on_main([&] { EXPECT_EQ(taw::cap_for(shell, std::nullopt), 520); });
}

TEST_F(QuickAddWindow, StandsBelowOrAboveTheTrayIconWithTheInsetOffTheEdge) {
  // The icon's rectangle, the monitors and the expected corner, all in physical pixels. First
  // case: the icon's centre is 2020, less half of 840 gives x 1600; its bottom edge 44 plus the
  // gap 12 less the inset 20 gives y 36. Third case: 1760 - 12 - 472 + 20 gives y 1296.
  struct Case {
    Rect tray;
    std::vector<MonitorFrame> monitors;
    Point at;
  };
  // Scale 2: the 420 × 236 window with inset 10 is 840 × 472 physical, the inset 20 and the gap 12.
  const Case cases[] = {
      {{2000, 0, 40, 44}, {{0, 0, 2880, 1800, 2}}, {1600, 36}},     // below, centred under the icon
      {{2860, 0, 20, 44}, {{0, 0, 2880, 1800, 2}}, {2060, 36}},     // pinned right, the inset off the edge
      {{1000, 1760, 40, 40}, {{0, 0, 2880, 1800, 2}}, {600, 1296}},  // the icon in the lower half: above it
      {{300, 0, 40, 44}, {{0, 0, 800, 1800, 2}}, {-20, 36}},         // wider than the monitor: left edge − inset
  };
  for (const Case& c : cases) {
    shell.set_monitor_frames(c.monitors);
    shell.set_tray_rect(c.tray);
    const auto token = open(false, true);
    report(token);
    EXPECT_EQ(position(), c.at) << c.tray.x << "," << c.tray.y;
    // The size stays in points while the position is in pixels, so scale 2 does not show here.
    EXPECT_EQ(shell.window(taw::kLabel)->size, (window_shell::Size{420, 236}));
    EXPECT_TRUE(visible());
  }
  shell.set_tray_rect(Rect{0, 0, 0, 44});  // no usable rectangle: beside the floating icon instead
  shell.on_main([&] { EXPECT_FALSE(taw::tray_anchor(shell)); });
}

TEST_F(QuickAddWindow, KeepsThePersonsPlaceAndTellsTheirMovesFromItsOwn) {
  shell.set_tray_rect(Rect{2000, 0, 40, 44});
  auto token = open(false, true);
  report(token);
  ASSERT_EQ(position(), (Point{1600, 36}));

  shell.move_by_person(taw::kLabel, {1603, 39});  // within 3 pixels of its own placement
  EXPECT_FALSE(taw::KEEP_CORNER);
  EXPECT_EQ(taw::LAST_MOVE_MS, 0u);
  // Four pixels from its own placement at x 1600, one more than the filter lets pass, so this
  // counts as the person's move and its time is noted.
  shell.move_by_person(taw::kLabel, {1604, 36});
  EXPECT_TRUE(taw::KEEP_CORNER);
  EXPECT_EQ(taw::LAST_MOVE_MS, now.load());

  shell.move_by_person(taw::kLabel, {2800, 1700});  // mostly off the monitor: a re-measure pulls it back
  report(token, 420, 240);
  // At 240 points the window is 480 pixels high: 1800 - 480 + 20 gives y 1340, 8 less than for the
  // 472 pixels of the usual card. Across, 2880 - 840 + 20 gives x 2060.
  EXPECT_EQ(position(), (Point{2060, 1348 - 8}));

  shell.move_by_person(taw::kLabel, {500, 500});
  taw::close(shell);
  flush();
  token = open(false, true);  // the next open goes where it was dragged
  report(token);
  EXPECT_EQ(position(), (Point{500, 500}));
  EXPECT_TRUE(taw::KEEP_CORNER);

  taw::close(shell);
  flush();
  // From x 500 the 840 pixels would reach 1340, past the 1200 of this monitor even with the inset
  // allowed for. Beside the icon the right edge limits x to 1200 - 840 + 20 = 380.
  shell.set_monitor_frames({{0, 0, 1200, 1000, 2}});  // the dragged place no longer holds the card: next to the icon
  shell.set_tray_rect(Rect{1000, 0, 40, 44});
  token = open(false, true);
  report(token);
  EXPECT_EQ(position(), (Point{380, 36}));
}

TEST_F(QuickAddWindow, LosingTheFocusClosesOnlyAfterTheShowAndAfterADrag) {
  auto token = open();
  report(token);
  ASSERT_TRUE(visible());
  const std::uint64_t shown = now;
  EXPECT_EQ(taw::SHOWN_AT_MS, shown);
  // One millisecond short of the 800 for which a fresh window ignores a lost focus; the check
  // further down, at exactly 800, closes.
  now = shown + 799;
  shell.lose_focus(taw::kLabel);
  flush();
  EXPECT_TRUE(visible());
  now = shown + 1000;
  taw::drag_begin();
  now = shown + 1500;
  shell.lose_focus(taw::kLabel);
  flush();
  EXPECT_TRUE(visible());  // 500 ms after the drag began
  // 700 ms after the drag began, which is enough for a lost focus to close again.
  now = shown + 1700;
  shell.lose_focus(taw::kLabel);
  flush();
  EXPECT_FALSE(visible());
  EXPECT_FALSE(taw::VISIBLE);

  token = open();
  report(token);
  now += 800;
  EXPECT_TRUE(taw::closes_on_focus_lost());
  // A move by the person holds the window open like a drag does, against a lost focus and a click
  // outside alike, until 700 ms have passed.
  shell.move_by_person(taw::kLabel, {10, 10});
  EXPECT_FALSE(taw::closes_on_focus_lost());  // a move just now
  EXPECT_FALSE(taw::closes_on_click_outside());
  now += 700;
  EXPECT_TRUE(taw::closes_on_click_outside());
  EXPECT_TRUE(shell.request_close(taw::kLabel));  // the system's close only hides it
  flush();
  EXPECT_FALSE(visible());
  EXPECT_TRUE(shell.window(taw::kLabel));
}

TEST_F(QuickAddWindow, ACloseDuringTheOpeningDisarmsTheLateReportAndTheFallback) {
  const auto token = open();
  EXPECT_TRUE(taw::open_or_opening());
  taw::close(shell);
  EXPECT_FALSE(taw::open_or_opening());
  EXPECT_FALSE(taw::pending());
  report(token);
  // Still the closed open's fallback, since no other open has run. It must find nothing to show,
  // just as the late report did.
  run_spawned(fallback);
  EXPECT_FALSE(visible());
  EXPECT_EQ(events_named("task-add-shown"), 0);

  // Without a close, a page that never reports is shown by the fallback with the last size.
  const auto second = open();
  run_spawned(fallback);
  EXPECT_TRUE(visible());
  EXPECT_EQ(events_named("task-add-shown"), 1);
  EXPECT_EQ(taw::reported_size().width, 420);
  report(second, 500, 300, 10);  // a re-measure while open re-places without a second show
  EXPECT_EQ(shell.window(taw::kLabel)->size, (window_shell::Size{500, 300}));
  EXPECT_EQ(events_named("task-add-shown"), 1);
}

TEST_F(QuickAddWindow, TheFormAndTheAssistantCardTakeTurns) {
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.assistant_enabled = true; }), std::nullopt);
  taw::toggle_task_add(shell);
  // The toggle does not go through the open helper, so its worker is run by hand; it is the first
  // body spawned in this test.
  run_spawned(0);
  report(taw::pending()->token);
  ASSERT_TRUE(visible());
  EXPECT_FALSE(taw::ASSISTANT_MODE);

  const std::size_t before = spawned_count();
  taw::toggle_assistant_card(shell);  // the form gives way to the card instead of closing
  run_spawned(before);
  EXPECT_TRUE(taw::ASSISTANT_MODE);
  EXPECT_TRUE(taw::pending()->assistant);
  EXPECT_TRUE(visible());
  // The card's page reports too, so the next toggle meets a finished card and closes it.
  report(taw::pending()->token);

  taw::toggle_assistant_card(shell);
  flush();
  EXPECT_FALSE(visible());
  EXPECT_FALSE(taw::open_or_opening());

  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.tasks_enabled = false; }), std::nullopt);
  const std::size_t off = spawned_count();
  taw::toggle_task_add(shell);
  EXPECT_EQ(spawned_count(), off);  // switched off: nothing at all
}

TEST_F(QuickAddWindow, HandsATaskToTheMainWindowOnceWithin30Seconds) {
  // An id of 0 names no task: no request is kept and, as the count below shows, no event goes out.
  taw::open_task(shell, 0, std::nullopt, [] {});
  EXPECT_FALSE(taw::take_open_request());
  taw::open_task(shell, 7, "edit_end", [] {});
  EXPECT_EQ(events_named("tasks-open-task"), 1);
  // Exactly 30000 ms is still in time; one more, as for task 8 below, and the request has lapsed.
  // Taking it also clears it, so a second take gets nothing.
  now += 30000;
  EXPECT_EQ(taw::take_open_request(), (std::pair{taw::OpenHow::EditEnd, std::int64_t(7)}));
  EXPECT_FALSE(taw::take_open_request());
  taw::open_task(shell, 8, "edit-start", [] {});
  now += 30001;
  EXPECT_FALSE(taw::take_open_request());
  taw::open_task(shell, 9, "edit-start", [] {});
  // The text "edit-start" ends up as a plain Show, while "edit_end" above was taken as EditEnd.
  EXPECT_EQ(taw::take_open_request()->first, taw::OpenHow::Show);
}

}  // namespace
