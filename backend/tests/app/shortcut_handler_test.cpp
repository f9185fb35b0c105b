// The global-shortcut handler (palette first, then dictation) and the floating icon's re-raise loop.
#include <gtest/gtest.h>

#include "app/shortcut_handler.hpp"
#include "dictation/dictation_services.hpp"
#include "library/prompt_palette.hpp"
#include "platform/memory_shell.hpp"

namespace {

using window_shell::ShortcutState;

const window_shell::Shortcut kAltP = window_shell::make_shortcut(window_shell::modifiers::kAlt, 'p');
const window_shell::Shortcut kOther = window_shell::make_shortcut(window_shell::modifiers::kControl, 'x');

class ShortcutHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.start();
    window_shell::WindowOptions palette;
    palette.label = "prompt-palette";
    palette.visible = false;
    shell.on_main([&] { shell.create_window(palette); });
  }
  void TearDown() override { set_records(std::nullopt, std::nullopt); }

  void set_records(std::optional<window_shell::Shortcut> palette, std::optional<window_shell::Shortcut> dictation) {
    {
      auto& r = prompt_palette::palette_shortcut_key();
      std::lock_guard lock(r.mutex);
      r.shortcut = palette;
    }
    auto& r = shortcut_handler::active_shortcut_key();
    std::lock_guard lock(r.mutex);
    r.shortcut = dictation;
  }

  // Delivers the events on the main thread, as the shell does, and answers the log they left.
  std::string deliver(std::vector<std::pair<window_shell::Shortcut, ShortcutState>> events) {
    testing::internal::CaptureStderr();
    for (const auto& [shortcut, state] : events)
      shell.on_main([&] { shortcut_handler::on_global_shortcut(shell, shortcut, state); });
    shell.on_main([] {});  // the work the handler posted
    return testing::internal::GetCapturedStderr();
  }

  bool palette_shown() { return shell.window("prompt-palette")->visible; }

  memory_shell::MemoryShell shell;
  // The dictation a press starts runs at once on the calling thread (it finds no microphone and ends).
  bool installed = [this] {
    auto dictation = std::make_shared<dictation_services::Dictation>();
    dictation->spawn = [](std::function<void()> body) { body(); };
    dictation_services::install(shell, dictation);
    // The palette's re-asserts run at once, inside the press, instead of on a thread that outlives the test.
    auto palette = std::make_shared<prompt_palette::Seams>();
    palette->sleep = [](std::chrono::milliseconds) {};
    palette->spawn = [](std::function<void()> body) { body(); };
    prompt_palette::install_seams(shell, palette);
    dictation_services::install_services({});
    return true;
  }();
};

TEST_F(ShortcutHandlerTest, DictationPressAndReleaseReachTheTriggerInOrder) {
  set_records(kAltP, shortcut_handler::dictation_shortcut());
  auto d = shortcut_handler::dictation_shortcut();
  std::string log = deliver({{d, ShortcutState::Pressed}, {d, ShortcutState::Released}});
  size_t pressed = log.find("[hotkey] event Pressed\n[hotkey] press \u2192 start");
  size_t released = log.find("[hotkey] event Released\n[hotkey] release after");
  EXPECT_NE(pressed, std::string::npos) << log;
  EXPECT_NE(released, std::string::npos) << log;
  EXPECT_LT(pressed, released);
  EXPECT_FALSE(palette_shown());
}

TEST_F(ShortcutHandlerTest, ThePaletteIsMatchedFirstAndNeverStartsDictation) {
  // The same shortcut in both records acts only as the palette shortcut.
  set_records(kAltP, kAltP);
  std::string log = deliver({{kAltP, ShortcutState::Released}});
  EXPECT_EQ(log, "");
  EXPECT_FALSE(palette_shown());
  log = deliver({{kAltP, ShortcutState::Pressed}, {kAltP, ShortcutState::Released}});
  EXPECT_TRUE(palette_shown());
  EXPECT_EQ(log.find("[hotkey]"), std::string::npos) << log;
  auto events = shell.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "palette-shown");
}

TEST_F(ShortcutHandlerTest, EventsOfNeitherRecordDoNothing) {
  set_records(std::nullopt, shortcut_handler::dictation_shortcut());
  std::string log = deliver({{kOther, ShortcutState::Pressed}, {kOther, ShortcutState::Released},
                             {kAltP, ShortcutState::Pressed}});
  EXPECT_EQ(log, "");
  EXPECT_FALSE(palette_shown());
  set_records(kAltP, std::nullopt);
  log = deliver({{shortcut_handler::dictation_shortcut(), ShortcutState::Pressed}});
  EXPECT_EQ(log, "");
}

class DriftLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { shell.start(); }

  void add_overlay() {
    window_shell::WindowOptions overlay;
    overlay.label = "overlay";
    overlay.visible = false;
    shell.on_main([&] { shell.create_window(overlay); });
  }

  // Runs the loop on this thread with a clock that advances by each pause. Before every pause ends, the checks
  // posted so far have run, and `at` may change the window; the loop ends after `until` seconds.
  std::string run_loop(long long until, std::function<void(long long)> at = {}) {
    long long clock = 0;
    testing::internal::CaptureStderr();
    shortcut_handler::overlay_drift_loop(shell, [&](std::chrono::milliseconds pause) {
      shell.on_main([] {});
      clock += std::chrono::duration_cast<std::chrono::seconds>(pause).count();
      if (clock > until) return false;
      shell.mark("t=" + std::to_string(clock));
      if (at) shell.on_main([&] { at(clock); });
      return true;
    });
    shell.on_main([] {});
    return testing::internal::GetCapturedStderr();
  }

  memory_shell::MemoryShell shell;
};

TEST_F(DriftLoopTest, ChecksAtThreeEightAndThirteenSecondsAndRestoresOnlyALowerLevel) {
  add_overlay();
  std::string log = run_loop(13, [&](long long t) {
    if (t == 3) shell.set_window_level("overlay", 101);
    if (t == 8) shell.set_window_level("overlay", 100);
    if (t == 13) shell.set_window_level("overlay", 0);
  });
  std::vector<std::string> expected = {
      "create_window overlay",
      "t=3",  "set_window_level overlay 101",  // the first check finds 101 and leaves it
      "t=8",  "set_window_level overlay 100",  "set_window_level overlay 101", "show_window overlay",
      "t=13", "set_window_level overlay 0",    "set_window_level overlay 101", "show_window overlay",
  };
  EXPECT_EQ(shell.journal(), expected);
  EXPECT_EQ(log.find("[overlay] 3s drift-check: level=101, visible=false\n"), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;  // the first line, then two per restore
  EXPECT_NE(log.find("[overlay] level drifted to 100; restoring 101\n"), std::string::npos);
  EXPECT_NE(log.find("[overlay] level drifted to 0; restoring 101\n"), std::string::npos);
}

TEST_F(DriftLoopTest, AHiddenIconAtItsLevelStaysHidden) {
  add_overlay();
  shell.on_main([&] { shell.set_window_level("overlay", 101); });
  run_loop(18);
  EXPECT_FALSE(shell.window("overlay")->visible);
}

TEST_F(DriftLoopTest, WithoutTheIconEveryCheckDoesNothingAndTheLoopGoesOn) {
  std::string log = run_loop(23);
  EXPECT_EQ(log, "");
  std::vector<std::string> expected = {"t=3", "t=8", "t=13", "t=18", "t=23"};
  EXPECT_EQ(shell.journal(), expected);
}

}  // namespace
