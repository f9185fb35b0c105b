// The prompt palette on the memory desktop: the shortcut's record and state, the openings with a scripted focus
// (the order of the window steps, the flags and the log), the hide and its hand-back to the remembered window,
// the placement on several monitors, and using a prompt with a scripted focus probe on a driven clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <thread>

#include "dictation/delivery_fixture.hpp"
#include "library/prompt_palette.hpp"
#include "library/prompts_test_support.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "support/log_watch.hpp"

namespace {

using std::chrono::milliseconds;
using namespace prompt_palette;

// Reads the shared record under its own mutex, so it tells what is really bound, apart from the
// label the settings would show.
bool recorded() {
  auto& record = palette_shortcut_key();
  std::lock_guard lock(record.mutex);
  return record.shortcut.has_value();
}

TEST(PromptPaletteShortcut, ARefusedChoiceLeavesNothingBoundAndReportsItUnregistered) {
  memory_shell::MemoryShell shell;
  shell.refuse_shortcut(*shortcut_of("alt+p"));

  ASSERT_TRUE(apply_palette_hotkey(shell, "ctrl+space"));
  EXPECT_EQ(palette_shortcut_state().label, "Ctrl+Space");
  EXPECT_TRUE(palette_shortcut_state().registered);
  EXPECT_EQ(shell.shortcuts().size(), 1u);

  // The old shortcut is let go before the new one is tried, so a refusal leaves none at all.
  EXPECT_FALSE(apply_palette_hotkey(shell, "alt+p"));
  EXPECT_TRUE(shell.shortcuts().empty());
  EXPECT_FALSE(recorded());
  // The label follows the choice that was made, not what is bound, so a refused shortcut is still
  // shown by name with registered set to false.
  EXPECT_EQ(palette_shortcut_state().label, "Alt+P");
  EXPECT_FALSE(palette_shortcut_state().registered);

  // "off" and ids without keys are in force at once: nothing to bind.
  EXPECT_TRUE(apply_palette_hotkey(shell, "off"));
  EXPECT_EQ(palette_shortcut_state().label, "Off");
  EXPECT_FALSE(recorded());
  // The settings file's own "ctrl+grave" binds, but is no offered choice: its label is "Off".
  EXPECT_TRUE(apply_palette_hotkey(shell, "ctrl+grave"));
  EXPECT_EQ(palette_shortcut_state().label, "Off");
  EXPECT_TRUE(palette_shortcut_state().registered);
  // The record lives outside this test, so the last step unbinds again and leaves nothing for the
  // tests that follow.
  EXPECT_TRUE(apply_palette_hotkey(shell, "off"));
}

// ---- The window ----

// A sleeper that holds each sleep until the test lets it go, so the re-asserts land where the test wants them.
class GatedSleeper {
 public:
  // Sleeps are numbered in the order they are asked for, and the n-th returns once n releases have
  // been given. A release that comes early is counted and not lost.
  void sleep(milliseconds time) {
    std::unique_lock lock(mutex_);
    asked_.push_back(time);
    changed_.notify_all();
    // Taken under the same lock as the push, so the number belongs to this sleep even when several
    // threads ask at once.
    const std::size_t mine = asked_.size();
    changed_.wait(lock, [&] { return open_ || released_ >= mine; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  // Ends the gating for good: present and later sleeps return at once, whatever the number of
  // releases.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Counts all sleeps asked for since the start, finished ones included. A caller in the middle of
  // a test has to add to the number it saw before.
  void wait_asleep(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asked_.size() >= count; });
  }
  std::vector<milliseconds> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<milliseconds> asked_;
  std::size_t released_ = 0;
  bool open_ = false;
};

constexpr std::int32_t kEditor = delivery_test::kEditorPid;

// Runs the real palette code on a memory shell, with its delays held by the gated sleeper and its
// background threads collected here. A test lets one delay go, drains the main thread, and then
// looks at the window journal, the log and the shared palette state.
class PaletteWindow : public ::testing::Test, protected delivery_test::MemorySeams {
 protected:
  void SetUp() override {
    install();
    // These four are shared by the whole process and would otherwise carry over from the test
    // before.
    PALETTE_VISIBLE = false;
    PALETTE_ESCALATED = false;
    PALETTE_TARGET_PID = 0;
    PALETTE_TARGET_WINDOW = 0;
    auto seams = std::make_shared<Seams>();
    seams->sleep = [this](milliseconds time) { sleeper.sleep(time); };
    // Threads are kept and not detached, so a test can wait for an opening to finish and TearDown
    // can join whatever is left.
    seams->spawn = [this](std::function<void()> body) { threads.emplace_back(std::move(body)); };
    install_seams(shell, seams);
    shell.start();
    window_shell::WindowOptions palette;
    palette.label = kLabel;
    // Created hidden and at the lowest height, which is how an opening expects to find it.
    palette.visible = false;
    palette.size = {680, 64};
    shell.on_main([&] { shell.create_window(palette); });
  }
  void TearDown() override {
    // The order matters. Opening the sleeper wakes threads that still wait, the joins come while
    // the shell can still take their work, and only then do the shell and the seams go. Joining
    // first would hang on a held sleep.
    sleeper.open();
    for (auto& t : threads)
      if (t.joinable()) t.join();
    shell.stop();
    uninstall();
  }

  // An empty task on the main thread: by the time it returns, the work posted before it has run.
  void drain() { shell.on_main([] {}); }

  // Opens the palette and runs the show step and both re-asserts, each after the main thread had its turn.
  void open_and_settle() {
    // The sleeper counts over the whole test, so the two sleeps of this opening are awaited
    // relative to what earlier openings asked for.
    std::size_t before = sleeper.asked().size();
    open_prompt_palette(shell);
    sleeper.wait_asleep(before + 1);
    drain();
    sleeper.release();
    sleeper.wait_asleep(before + 2);
    drain();
    sleeper.release();
    // After the second release the thread posts its last re-assert and ends. Joining before the
    // final drain makes sure that step is already in the queue.
    threads.back().join();
    threads.pop_back();
    drain();
  }

  // The journal's lines about the palette window, without its creation.
  std::vector<std::string> steps() {
    std::vector<std::string> out;
    for (const auto& line : shell.journal())
      if (line.find(kLabel) != std::string::npos && line.rfind("create_window", 0) != 0) out.push_back(line);
    return out;
  }

  // rfind with position 0 tests for a prefix, so a line that merely mentions the tag further on is
  // left out.
  std::vector<std::string> palette_lines(const test_support::LogWatch& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
      if (line.rfind("[palette]", 0) == 0) out.push_back(line);
    return out;
  }

  memory_shell::MemoryShell shell;
  GatedSleeper sleeper;
  std::vector<std::thread> threads;
};

TEST_F(PaletteWindow, TheThreeOpeningsTakeTheKeyboardInTheirOwnWay) {
  const std::string diag_key = " (app_active=false front=Some(4242) top_window=Some(4242) web_first=true)";
  const std::string diag_not = " (app_active=false front=Some(4242) top_window=Some(4242) web_first=false)";
  // The first four steps prepare and raise the window, and the keyboard is asked for last. The
  // position 760, 396 is the one the placement test below works out for a 2880 by 1800 screen at
  // scale 2.
  const std::vector<std::string> shown = {
      "set_window_size prompt-palette",         "set_window_position prompt-palette 760 396",
      "show_window prompt-palette",            "set_window_level prompt-palette 101",
      "focus_window prompt-palette",
  };
  struct Case {
    const char* name;
    // Scripted answers to the question whether the palette has the keyboard, used up in order.
    // With no success there are four attempts: the show step's, the first re-assert's, and a plain
    // and then a forced one in the second.
    std::vector<bool> focus;
    std::vector<std::string> after_show;  // the steps after the show step's own
    std::vector<std::string> log;         // after the target line
    bool escalated;
  } cases[] = {
      {"focused at once", {true}, {}, {"[palette] shown as non-activating panel; key=true" + diag_key}, false},
      {"after the first re-assert",
       {false, true},
       {"focus_window prompt-palette"},
       {"[palette] shown as non-activating panel; key=false" + diag_not,
        "[palette] was not key after showing; re-asserted, key=true" + diag_key},
       false},
      {"never",
       {false, false, false, false},
       {"focus_window prompt-palette", "focus_window prompt-palette", "focus_window prompt-palette forced"},
       {"[palette] shown as non-activating panel; key=false" + diag_not,
        "[palette] was not key after showing; re-asserted, key=false" + diag_not,
        "[palette] still not key; activated this app, key=false" + diag_not},
       true},
  };
  // The escalating case has to be the last. A hide after it hands the front back, which would
  // spoil the check for no activations in a following round, and the part after the loop needs
  // that state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Focus is dropped before the hide, because hiding a palette that holds the keyboard activates
    // the target program.
    shell.lose_focus();
    shell.on_main([&] { hide_prompt_palette_impl(shell); });
    drain();
    // Leaves a height the opening has to undo; this is what the first expected step,
    // set_window_size, is about.
    shell.on_main([&] { shell.set_window_size(kLabel, {680, 300}); });
    shell.script_focus(kLabel, c.focus);
    // Taken after the preparation, so the hide and the resize above do not count as steps of the
    // opening.
    std::size_t journal_before = shell.journal().size();
    test_support::LogWatch log;
    open_and_settle();

    std::vector<std::string> expected = shown;
    expected.insert(expected.end(), c.after_show.begin(), c.after_show.end());
    std::vector<std::string> got;
    auto journal = shell.journal();
    for (std::size_t i = journal_before; i < journal.size(); ++i)
      if (journal[i].find(kLabel) != std::string::npos) got.push_back(journal[i]);
    EXPECT_EQ(got, expected);

    std::vector<std::string> lines = {
        "[palette] target app is pid=4242 (window owner Some(4242), active Some(4242))"};
    lines.insert(lines.end(), c.log.begin(), c.log.end());
    // The backdrop line comes once per run, after the first show: it is left out of the comparison.
    auto got_lines = palette_lines(log);
    std::erase(got_lines, "[palette] no frosted backdrop on this desktop; the page draws a solid panel");
    EXPECT_EQ(got_lines, lines);
    EXPECT_TRUE(PALETTE_VISIBLE);
    EXPECT_EQ(PALETTE_ESCALATED, c.escalated);
    EXPECT_EQ(PALETTE_TARGET_PID, kEditor);
    EXPECT_EQ(shell.events().back().name, "palette-shown");
    EXPECT_EQ(shell.events().back().window, kLabel) << "sent to the palette alone";
    // The last delay asked for is the one before the second re-assert, the step that may escalate.
    EXPECT_EQ(sleeper.asked().back(), milliseconds(300));
    // Opening never activates the target; even the forced step concerns only the palette's own
    // window.
    EXPECT_TRUE(stack->activations().empty());
  }

  // The escalated open hands the front back at the first hide only.
  test_support::LogWatch log;
  hide_prompt_palette_impl(shell);
  // The first hide clears the escalated flag, so this one finds nothing to hand back and adds
  // neither a log line nor an activation.
  hide_prompt_palette_impl(shell);
  drain();
  EXPECT_EQ(palette_lines(log), (std::vector<std::string>{
                                    "[palette] closing after an escalated open; handing the front back",
                                    "[palette] handed the front back to pid=4242: true",
                                }));
  EXPECT_EQ(stack->activations(), std::vector<std::int32_t>{kEditor});
  EXPECT_FALSE(PALETTE_VISIBLE);
  EXPECT_FALSE(PALETTE_ESCALATED);
}

TEST_F(PaletteWindow, AHideSoonAfterOpeningLeavesNothingEscalated) {
  shell.script_focus(kLabel, {false, false, false, false});
  open_prompt_palette(shell);
  sleeper.wait_asleep(1);
  drain();
  sleeper.release();
  sleeper.wait_asleep(2);
  drain();  // the first re-assert has run, at about 90 ms
  hide_prompt_palette_impl(shell);
  drain();  // hidden at about 100 ms, while the palette did not hold the keyboard
  // Journal and log are measured from after the hide, so whatever appears later can only come from
  // the re-assert still held by the sleeper.
  std::size_t before = shell.journal().size();
  test_support::LogWatch log;
  sleeper.release();
  // The finished thread stays in the list; TearDown skips it because it is no longer joinable.
  threads.back().join();
  drain();

  EXPECT_EQ(shell.journal().size(), before) << "the late re-assert found the palette hidden";
  EXPECT_TRUE(palette_lines(log).empty()) << log.text();
  EXPECT_FALSE(PALETTE_ESCALATED);
  EXPECT_FALSE(PALETTE_VISIBLE);
  EXPECT_TRUE(stack->activations().empty()) << "the target never lost the front";
}

TEST_F(PaletteWindow, AHideWhileThePaletteHoldsTheKeyboardHandsTheFrontBack) {
  open_and_settle();
  // Without the keyboard the hide would take the other branch, so the test stops here if the
  // opening did not get it.
  ASSERT_TRUE(shell.window_has_focus(kLabel));
  test_support::LogWatch log;
  hide_prompt_palette_impl(shell);
  drain();
  EXPECT_EQ(palette_lines(log), (std::vector<std::string>{
                                    "[palette] closing while it held the keyboard; handing the front back",
                                    "[palette] handed the front back to pid=4242: true",
                                }));
  // A blur (the person clicked another program) leaves the front where they put it.
  open_and_settle();
  shell.lose_focus();
  hide_prompt_palette_impl(shell);
  drain();
  // Still the single activation from the first hide; the second one added none.
  EXPECT_EQ(stack->activations(), std::vector<std::int32_t>{kEditor});
}

TEST_F(PaletteWindow, OpeningWhileShownRunsTheWholeOpeningAgain) {
  open_and_settle();
  set_palette_height(shell, 300);
  drain();
  ASSERT_EQ(shell.window(kLabel)->size.height, 300);
  // Another program comes to the front meanwhile.
  stack->set_windows(std::vector<window_stack::Window>{{7, 777, true, window_stack::Rect{0, 0, 400, 300}},
                                                        {1, kEditor, true, window_stack::Rect{0, 0, 800, 600}}});
  // The new program is both the active one and the owner of the top window, so the second opening
  // has to replace the remembered process and window alike.
  stack->set_active(777);
  test_support::LogWatch log;
  open_and_settle();
  EXPECT_EQ(PALETTE_TARGET_PID, 777);
  EXPECT_EQ(PALETTE_TARGET_WINDOW, 7u);
  // The height of 300 does not outlast a new opening, which goes back to 64.
  EXPECT_EQ(shell.window(kLabel)->size.height, 64);
  EXPECT_TRUE(log.has("[palette] target app is pid=777 (window owner Some(777), active Some(777))"));
  int shown = 0;
  for (const auto& event : shell.events()) shown += event.name == "palette-shown";
  EXPECT_EQ(shown, 2);
}

TEST_F(PaletteWindow, TheFrontGoesBackOnlyToTheRememberedWindowOfThatProcess) {
  const std::int32_t us = getpid();
  struct Case {
    const char* name;
    // The window id and its process must both match what was remembered. A second window of the
    // same process (id 2) is refused, and so is id 1 when it belongs to 5151, since window ids can
    // be used again.
    std::vector<window_stack::Window> later;  // the windows when the front is handed back
    bool handed;
  } cases[] = {
      {"the window is still there", {{1, kEditor, true, {}}}, true},
      {"the window has gone", {{2, kEditor, true, {}}}, false},
      {"the id now belongs to another program", {{1, 5151, true, {}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The setup is repeated in each round, because the windows of the round before are still in
    // place.
    stack->set_windows(std::vector<window_stack::Window>{{1, kEditor, true, window_stack::Rect{0, 0, 800, 600}}});
    stack->set_active(kEditor);
    shell.on_main([] { remember_palette_target(); });
    ASSERT_EQ(PALETTE_TARGET_WINDOW, 1u);
    stack->set_windows(c.later);
    // Activations add up over the cases, so each one is judged by the difference.
    std::size_t before = stack->activations().size();
    test_support::LogWatch log;
    post_hand_back(shell);
    drain();
    EXPECT_EQ(stack->activations().size(), before + (c.handed ? 1 : 0));
    EXPECT_EQ(log.has("[palette] nothing remembered to restore"), !c.handed) << log.text();
  }

  // Only this application's windows in front: no target, and a use would copy.
  stack->set_windows(std::vector<window_stack::Window>{{3, us, true, {}}});
  stack->set_active(us);
  test_support::LogWatch log;
  shell.on_main([] { remember_palette_target(); });
  EXPECT_EQ(PALETTE_TARGET_PID, 0);
  EXPECT_TRUE(log.has(fmt::format("[palette] no target app in front (window owner Some({0}), active Some({0}), us "
                                  "{0}); a prompt will be copied",
                                  us)));
  // This application active while another's window is on top: the front goes to that window's owner first.
  stack->set_windows(std::vector<window_stack::Window>{{1, kEditor, true, {}}});
  // The active program is still this one from the step above; only the window list has changed.
  // The two sources disagree, and the owner of the top window wins.
  shell.on_main([] { remember_palette_target(); });
  EXPECT_EQ(PALETTE_TARGET_PID, kEditor);
  EXPECT_TRUE(log.has("[palette] this app was the front app while pid=4242's window was on top; handed the front "
                      "to it before the card is shown: true"));
}

TEST_F(PaletteWindow, PlacementFollowsTheMonitorAndTheClampedHeight) {
  // The palette is centred across, and its top lies 22 percent down, cut to whole pixels. At 1920
  // by 1080 that is (1920 - 680) / 2 = 620 and 237.6, cut to 237. At scale 1.5 the width counts as
  // 1020 pixels, so (3840 - 1020) / 2 = 1410.
  struct Case {
    window_shell::Monitor monitor;
    double height;
    window_shell::Point at;
  } cases[] = {
      {{2880, 1800, 2}, 64, {760, 396}},     // a 1440 × 900 point screen: 380 points in, 198 down
      {{1920, 1080, 1}, 430, {620, 237}},
      {{1366, 768, 1}, 430, {343, 168}},
      {{3840, 2160, 1.5}, 200, {1410, 475}},
      {{600, 400, 1}, 430, {0, 0}},  // narrower and lower than the palette: pinned to the corner
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monitor.width);
    shell.set_monitor(c.monitor);
    // The second and third rows ask for the same height of 430, so a changed monitor alone is
    // enough to move the window.
    set_palette_height(shell, c.height);
    drain();
    EXPECT_EQ(shell.window(kLabel)->position, c.at);
    EXPECT_EQ(shell.window(kLabel)->size, (window_shell::Size{680, c.height}));
  }

  shell.set_monitor(window_shell::Monitor{1920, 1080, 1});
  // Heights are held between 64 and 430. Values that are not finite are ignored and not clamped,
  // so the last three rows expect the 200.5 set by the row before them, and the order of the rows
  // matters.
  struct Height {
    double asked, placed;
  } heights[] = {{10, 64}, {1000, 430}, {200.5, 200.5}, {std::nan(""), 200.5},
                 {std::numeric_limits<double>::infinity(), 200.5}, {-std::numeric_limits<double>::infinity(), 200.5}};
  for (const auto& h : heights) {
    set_palette_height(shell, h.asked);
    drain();
    EXPECT_EQ(shell.window(kLabel)->size.height, h.placed) << h.asked;
  }
  // Within half a point of the current height: the window is left alone.
  std::size_t before = shell.journal().size();
  // 200.8 is 0.3 away from the current 200.5, so neither a size nor a position step may appear in
  // the journal.
  set_palette_height(shell, 200.8);
  drain();
  EXPECT_EQ(shell.journal().size(), before);
  // No monitor: the window keeps its frame.
  shell.set_monitor(std::nullopt);
  // 300 is within the limits and far from the current height, so only the absent monitor can be
  // the reason that nothing changes.
  set_palette_height(shell, 300);
  drain();
  EXPECT_EQ(shell.window(kLabel)->size.height, 200.5);
}

// ---- Using a prompt ----

class UsingAPrompt : public PaletteWindow {
 protected:
  void SetUp() override {
    // Set before anything opens the store, because open_prompts_db without an argument finds it
    // through this folder.
    data_folder::set_data_dir_override(dir.path());
    PaletteWindow::SetUp();
    // These seams replace the gated ones of the base fixture. Sleeping only moves the clock
    // forward, so a wait of more than a second takes no real time and the logged durations are
    // exact.
    auto seams = std::make_shared<Seams>();
    seams->now = [this] { return std::chrono::steady_clock::time_point(elapsed); };
    seams->sleep = [this](milliseconds time) { elapsed += time; };
    seams->probe = [this](bool) {
      ++probes;
      // Once the script runs out the answer stays NotEditable, so an empty script plays a desktop
      // where no field ever appears.
      if (script.empty()) return ax_text::FocusProbe::NotEditable;
      auto next = script.front();
      script.erase(script.begin());
      return next;
    };
    install_seams(shell, seams);
    auto db = prompts::open_prompts_db();
    id = prompts_test::add(db.get(), "user", prompts_test::input("Greeting", kBody));
    // A library row without a text is one that may not be used yet; using it answers
    // "library-locked".
    locked = prompts_test::add(db.get(), "library", prompts_test::input("Locked", ""));
    fresh_editor();
    shell.on_main([&] { shell.show_window(kLabel, true); });
    // The state an opening would leave behind is set by hand, so these tests do not depend on the
    // steps of the opening.
    PALETTE_VISIBLE = true;
    PALETTE_TARGET_PID = kEditor;
    PALETTE_TARGET_WINDOW = 1;
  }

  // An empty editor in front that takes a paste: Control+V inserts what the clipboard serves it.
  void fresh_editor() {
    editor = focus_editor("");
    keyboard->set_sink([this](const key_events::Event& event) {
      if (event.kind == key_events::Event::Kind::Character && event.text == "v") {
        // The clipboard is read when the key arrives, as a real program would do, and the "v"
        // itself is not typed. If the clipboard has nothing to give, the editor stays as it was.
        if (auto text = board->request()) editor->key({key_events::Event::Kind::Text, {}, *text});
        return;
      }
      // Everything else goes straight to the editor, which is how typed text arrives when a paste
      // has failed.
      editor->key(event);
    });
  }

  // Folds both outcomes into one string: the answer on success, the failure's sentence otherwise.
  // The drain lets posted window steps run before the caller checks anything.
  std::string use(std::int64_t which, const std::string& mode) {
    std::string answer = prompts_test::failure_of([&] { result = use_prompt(shell, which, mode); });
    drain();
    return answer.empty() ? result : answer;
  }
  std::string clipboard_text() {
    auto contents = board->contents();
    return contents.empty() ? "" : contents[0].types[0].second;
  }
  std::int64_t uses() {
    auto db = prompts::open_prompts_db();
    return prompts_test::count(db.get(), "SELECT use_count FROM prompts WHERE id = " + std::to_string(id));
  }

  // The accents and the emoji bring it to 14 bytes in UTF-8, so the "9 chars" in the log shows
  // that characters are counted and not bytes.
  static constexpr const char* kBody = "Hi \u00e9t\u00e9 \U0001F600!";  // 9 scalar values
  test_support::TempDir dir;
  milliseconds elapsed{0};
  std::vector<ax_text::FocusProbe> script;
  int probes = 0;
  std::int64_t id = 0, locked = 0;
  std::string result;
  std::shared_ptr<delivery_test::FakeEditor> editor;
};

TEST_F(UsingAPrompt, TheFieldInFrontGetsThePromptAfterOnePoll) {
  script = {ax_text::FocusProbe::Editable};
  test_support::LogWatch log;
  EXPECT_EQ(use(id, "insert"), "inserted");
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(editor->text(), kBody);
  // The first look comes 120 ms after the start and the others 70 ms apart, so the second is at
  // 190 ms.
  EXPECT_TRUE(log.has("[prompts] target check: Editable after 1 poll(s), 120ms")) << log.text();
  EXPECT_TRUE(log.has(fmt::format("[prompts] pasted prompt {} (9 chars)", id))) << log.text();
  EXPECT_FALSE(log.has(kBody)) << "the prompt's text is never logged";
  EXPECT_FALSE(PALETTE_VISIBLE);
  EXPECT_FALSE(shell.window(kLabel)->visible);
  // The hide step (the palette held the keyboard) and the hand-back step both give the front to the editor.
  EXPECT_EQ(stack->activations(), (std::vector<std::int32_t>{kEditor, kEditor}));
  EXPECT_EQ(uses(), 1);
}

TEST_F(UsingAPrompt, TheProbeDecidesBetweenPasteAndCopy) {
  using P = ax_text::FocusProbe;
  struct Case {
    const char* name;
    // Unknown ends the polling like Editable does, while NotEditable keeps it going. Poll 19 falls
    // at 120 + 18 * 70 = 1380 ms, still within 1400, and poll 20 at 1450 ms is past it and is the
    // last.
    std::vector<P> probes;
    const char* answer;
    int polls;
    const char* check;
  } cases[] = {
      {"a field that cannot be classified is pasted into", {P::NotEditable, P::Unknown}, "inserted", 2,
       "[prompts] target check: Unknown after 2 poll(s), 190ms"},
      {"nothing editable within 1.4 s is copied", {}, "copied", 20,
       "[prompts] target check: NotEditable after 20 poll(s), 1450ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = c.probes;
    probes = 0;
    elapsed = milliseconds(0);
    // Clears what the round before left on the clipboard, so the text found there later was put
    // there by this use.
    board->copy_elsewhere({});
    fresh_editor();
    test_support::LogWatch log;
    EXPECT_EQ(use(id, "insert"), c.answer);
    EXPECT_EQ(probes, c.polls);
    EXPECT_TRUE(log.has(c.check)) << log.text();
    if (std::string(c.answer) == "copied") {
      EXPECT_EQ(clipboard_text(), kBody);
      EXPECT_EQ(editor->text(), "");
      EXPECT_TRUE(log.has("[prompts] nothing editable in front; copied 9 chars instead"));
    } else {
      EXPECT_EQ(editor->text(), kBody);
    }
  }
}

TEST_F(UsingAPrompt, AFailedPasteIsTyped) {
  script = {ax_text::FocusProbe::Editable};
  // Only the clipboard fails here. The field is still editable, so the prompt goes in as typed
  // text and the answer stays "inserted".
  board->refuse_text("the pasteboard refused the text");
  test_support::LogWatch log;
  EXPECT_EQ(use(id, "insert"), "inserted");
  EXPECT_TRUE(log.has(fmt::format("[prompts] paste failed (the pasteboard refused the text); typing prompt {} instead",
                                  id)))
      << log.text();
  drain();
  EXPECT_EQ(editor->text(), kBody);
  EXPECT_EQ(shell.events().back().name, "inserted");
}

TEST_F(UsingAPrompt, CopyModeNeverHidesAndFailuresTouchNothing) {
  test_support::LogWatch log;
  EXPECT_EQ(use(id, "copy"), "copied");
  EXPECT_EQ(clipboard_text(), kBody);
  EXPECT_TRUE(shell.window(kLabel)->visible);
  EXPECT_TRUE(PALETTE_VISIBLE);
  // Copying does not depend on what is in front, so the focus is never probed.
  EXPECT_EQ(probes, 0);
  EXPECT_TRUE(stack->activations().empty());
  EXPECT_EQ(uses(), 1);

  // Emptied first, so the check below proves that neither refused use wrote to the clipboard.
  board->copy_elsewhere({});
  EXPECT_EQ(use(999999, "insert"), "That prompt no longer exists.");
  EXPECT_EQ(use(locked, "insert"), "library-locked");
  EXPECT_TRUE(board->contents().empty());
  EXPECT_TRUE(shell.window(kLabel)->visible) << "a refused use leaves the palette open";
  EXPECT_EQ(probes, 0);
  EXPECT_TRUE(stack->activations().empty());
}

}  // namespace
