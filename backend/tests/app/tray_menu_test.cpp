// The menu-bar menu and the application menu: entries, order and states, the records other subsystems use
// later, the icon, and what their entries do (the quit entry ends the run through the exit path).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "app/lib.hpp"
#include "settings/settings.hpp"
#include "app/tray_menu.hpp"
#include "assistant/chat/tray_assistant.hpp"
#include "common/files.hpp"
#include "dictation/shortcut_choice.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "platform/tray_records.hpp"
#include "support/temp_dir.hpp"
#include "tasks/task_add_window.hpp"
#include "tasks/tray_tasks.hpp"
#include "common/threads.hpp"

namespace {

using window_shell::MenuItem;

// The menu as the person sees it: texts of the shown entries, "---" for a separator.
std::vector<std::string> shown(const std::vector<MenuItem>& menu) {
  std::vector<std::string> out;
  // Only the top level is walked: a submenu gives its own text and none of its entries, and a
  // hidden entry leaves no trace in the list.
  for (const auto& item : menu)
    if (item.visible) out.push_back(item.kind == MenuItem::Kind::Separator ? "---" : item.text);
  return out;
}

// Makes a settings reader with the two switches fixed and everything else at its default. The
// lambda holds its own copy of the settings, so it stays valid after this function returns, and
// nothing is read from or written to the data folder.
setup::SettingsReader with(bool tasks, bool assistant) {
  setup::StartupSettings s;
  s.tasks_enabled = tasks;
  s.assistant_enabled = assistant;
  return [s] { return s; };
}

TEST(TrayMenu, OrderFollowsTasksAndAssistant) {
  const std::vector<std::string> tail = {"Microphone", "Keep awake", "Code Mode", "Offline Lock"};
  const std::vector<std::string> task_lines = {"---", "Add a task...", "Today's tasks", "Nothing left today"};
  // Builds the expected menu for one pair of switches. With both on it has 13 lines: Open, Ask,
  // Copy, the four of the tail, the four task lines, a separator and Quit. The task lines bring
  // their own leading separator, so with tasks off no two separators meet.
  auto menu_of = [&](bool tasks, bool assistant) {
    std::vector<std::string> m = {"Open Voxmere"};
    if (assistant) m.push_back("Ask the Assistant...");
    m.push_back("Copy Last Transcript");
    m.insert(m.end(), tail.begin(), tail.end());
    if (tasks) m.insert(m.end(), task_lines.begin(), task_lines.end());
    m.push_back("---");
    m.push_back("Quit Voxmere");
    return m;
  };
  // The case with both switches off is written out in full, so that this one expectation does not
  // depend on the helper above.
  EXPECT_EQ(shown(tray_menu::tray_entries(with(false, false))),
            (std::vector<std::string>{"Open Voxmere", "Copy Last Transcript", "Microphone", "Keep awake", "Code Mode",
                                      "Offline Lock", "---", "Quit Voxmere"}));
  for (bool tasks : {false, true})
    for (bool assistant : {false, true}) {
      // The trace shows tasks first, then the assistant: "01" is tasks off, assistant on.
      SCOPED_TRACE(std::to_string(tasks) + std::to_string(assistant));
      EXPECT_EQ(shown(tray_menu::tray_entries(with(tasks, assistant))), menu_of(tasks, assistant));
    }
}

TEST(TrayMenu, EntriesStartWithTheirStates) {
  // Code mode is the one switch turned on here, which lets the checks below tell an entry that
  // follows its setting from one that is merely always checked or always clear.
  setup::StartupSettings s;
  s.code_mode = true;
  auto menu = tray_menu::tray_entries([s] { return s; });
  // The pointer leads into the menu vector, so the menu has to stay alive and unchanged while it
  // is used.
  const MenuItem* keep_awake = memory_shell::find_item(menu, "keep-awake");
  ASSERT_TRUE(keep_awake);
  std::vector<std::pair<std::string, bool>> entries;
  for (const auto& e : keep_awake->items)
    entries.emplace_back(e.kind == MenuItem::Kind::Separator ? "---" : e.id + " " + e.text, e.enabled);
  // The number in an id is the length in minutes, so 24 hours is 24 * 60 = 1440, and 0 means no
  // end. Extending and turning off start disabled, as nothing is being kept awake yet. Separators
  // are compared too, so their place and their enabled flag count.
  std::vector<std::pair<std::string, bool>> expected = {
      {"keep-awake:extend Add another hour", false},
      {"---", true},
      {"keep-awake:30 30 minutes", true},
      {"keep-awake:60 1 hour", true},
      {"keep-awake:120 2 hours", true},
      {"keep-awake:240 4 hours", true},
      {"keep-awake:480 8 hours", true},
      {"keep-awake:1440 24 hours", true},
      {"keep-awake:0 Until I turn it off", true},
      {"---", true},
      {"keep-awake:off Turn it off", false},
  };
  EXPECT_EQ(entries, expected);
  EXPECT_TRUE(memory_shell::find_item(menu, "code-mode")->checked);
  EXPECT_FALSE(memory_shell::find_item(menu, "offline-lock")->checked);
  EXPECT_FALSE(memory_shell::find_item(menu, "task-next")->enabled);
  // Covers the top-level entries only; the loop does not go down into the submenus.
  for (const auto& item : menu) EXPECT_TRUE(item.accelerator.empty()) << item.id;
}

TEST(TrayMenu, TooltipNamesTheShortcut) {
  EXPECT_EQ(tray_menu::tray_tooltip("Fn"), "Voxmere: hold Fn to dictate");
  EXPECT_EQ(tray_menu::tray_tooltip(""), "Voxmere");
}

TEST(TrayMenu, ThePictureIsAnAlphaOnlyTemplate) {
  vx::Bytes p = tray_menu::tray_picture();
  // 44 * 44 pixels of four bytes each: 7744.
  ASSERT_EQ(p.size(), 7744u);
  size_t drawn = 0;
  for (size_t i = 0; i < p.size(); i += 4) {
    // The three colour bytes are combined with OR, so the result is 0 only when each of them is 0.
    // The shape is carried by the fourth byte, the alpha.
    EXPECT_EQ(p[i] | p[i + 1] | p[i + 2], 0);
    if (p[i + 3]) ++drawn;
  }
  // Bounds instead of an exact count: more than 100 and fewer than 968 of the 1936 pixels are
  // drawn, which rules out both an empty picture and a filled square.
  EXPECT_GT(drawn, 100u);
  EXPECT_LT(drawn, 44u * 44u / 2);
  EXPECT_EQ(p[3], 0);                    // a corner is clear
  // Row 22, column 22 is pixel 22 * 44 + 22 = 990, and its alpha is byte 990 * 4 + 3 = 3963.
  EXPECT_EQ(p[(22 * 44 + 22) * 4 + 3], 0);  // the middle of the small circle is clear
}

// A memory shell that counts the menu changes, and those made off the main thread (a real toolkit crashes on
// them).
class MenuThreadShell : public memory_shell::MemoryShell {
 public:
  void change_menu_item(const std::string& id, const window_shell::MenuChange& change) override {
    if (!on_main_thread()) ++off_main;
    // The change is counted only after the base class has applied it, and a call off the main
    // thread is counted before that. A test that has seen the count reach its target can therefore
    // read the other counter and the menu without a further wait.
    MemoryShell::change_menu_item(id, change);
    ++changes;
  }
  // Atomic because the test's thread polls them while other threads may be adding to them.
  std::atomic<int> changes{0}, off_main{0};
};

class TrayOnShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is redirected first, so that the settings and files used from here on are those
    // of the temporary folder. The shortcut is set before a tray is built because the tooltip
    // names it.
    data_folder::set_data_dir_override(dir.path());
    shortcut_choice::set_active_shortcut({"Fn", true});
    window_shell::WindowOptions main;
    main.label = "main";
    shell.start([&] { shell.create_window(main); },
                [this](window_shell::RunEvent& event) { lib::on_run_event(app, event); });
  }
  // Builds the tray and, if that gave no error, the application menu, and returns the first error
  // or nothing. The body on the main thread writes to a local variable here, so this relies on
  // on_main returning only once the body has run.
  std::optional<std::string> build(bool tasks = true, bool assistant = false) {
    std::optional<std::string> result;
    shell.on_main([&] {
      result = tray_menu::build_tray(shell, with(tasks, assistant));
      if (!result) result = tray_menu::build_app_menu(shell);
    });
    return result;
  }
  // The shell's end runs the application's stop, which stops the background threads; the next test's
  // application takes them again once this shell is gone.
  struct ReopenAfter {
    // Members are destroyed in reverse order, so this one, declared first, goes last: after the
    // app handle, the runtime, the shell and the folder.
    ~ReopenAfter() { vx::background().reopen(); }
  } reopen_after;
  test_support::TempDir dir;
  MenuThreadShell shell;
  vx::Runtime runtime{1};
  app_handle::AppHandle app{shell, runtime};
};

TEST_F(TrayOnShell, PutsTheIconInPlaceAndKeepsTheEntriesForLater) {
  ASSERT_EQ(build(true, false), std::nullopt);
  auto tray = shell.tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->id, "main-tray");
  EXPECT_EQ(tray->tooltip, "Voxmere: hold Fn to dictate");
  EXPECT_TRUE(tray->template_image);
  EXPECT_EQ(tray->width * tray->height * 4, int(tray->rgba.size()));
  EXPECT_EQ(tray_records::code_mode_menu().get(), "code-mode");
  EXPECT_EQ(tray_records::offline_lock_menu().get(), "offline-lock");
  EXPECT_EQ(tray_records::keep_awake_menu().get()->off, "keep-awake:off");
  // The microphone submenu was filled once its record was set.
  const MenuItem* microphone = memory_shell::find_item(tray->menu, "microphone");
  ASSERT_EQ(microphone->items.size(), 2u);  // no microphone: the follow entry and its separator
  EXPECT_EQ(microphone->items[0].id, "mic:");
  ASSERT_TRUE(tray_tasks::stash());
  EXPECT_TRUE(tray_tasks::shown());
  EXPECT_EQ(tray_tasks::stash()->ids[1], "task-add-new");
  // The assistant was off in this build, yet its record exists, marked as not enabled.
  ASSERT_TRUE(tray_assistant::stash());
  EXPECT_FALSE(tray_assistant::stash()->enabled);
  // A record keeps its first value.
  EXPECT_FALSE(tray_records::code_mode_menu().set("other"));
  EXPECT_EQ(tray_records::code_mode_menu().get(), "code-mode");
}

TEST_F(TrayOnShell, TheApplicationMenuHidesTheMainWindowOnCloseWindow) {
  ASSERT_EQ(build(), std::nullopt);
  auto menu = shell.app_menu();
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].text, "Voxmere");
  ASSERT_EQ(menu[0].items.size(), 2u);
  EXPECT_EQ(menu[0].items[0].predefined, "hide");
  EXPECT_EQ(menu[0].items[1].id, "menu-close-window");
  EXPECT_EQ(menu[0].items[1].text, "Close Window");
  EXPECT_EQ(menu[0].items[1].accelerator, "Ctrl+Q");
  std::vector<std::string> edit;
  for (const auto& e : menu[1].items) edit.push_back(e.kind == MenuItem::Kind::Separator ? "---" : e.predefined);
  EXPECT_EQ(edit, (std::vector<std::string>{"undo", "redo", "---", "cut", "copy", "paste", "select_all"}));

  // An id that no entry has must leave the window as it is. The second argument is true for the
  // application menu's entries and left out for those of the tray.
  shell.on_main([&] { shell.click_menu("something-else", true); });
  EXPECT_TRUE(shell.window("main")->visible);
  shell.on_main([&] { shell.click_menu("menu-close-window", true); });
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_TRUE(shell.tray());
  // "Open Voxmere" brings it back with the focus.
  shell.on_main([&] { shell.click_menu("show"); });
  // An empty turn on the main thread lets work that the click queued there finish before the
  // window is looked at.
  shell.on_main([] {});
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_TRUE(shell.window("main")->focused);
}

TEST_F(TrayOnShell, QuitEndsTheRunThroughTheExitPathAndStopsTheEngines) {
  ASSERT_EQ(build(), std::nullopt);
  // Both files exist before the click, so their absence after the run has ended shows that the
  // exit path removed them.
  vx::write_file_atomic(dir / "brain.pid", std::string("123"));
  vx::write_file_atomic(dir / "assistant-brain.pid", std::string("456"));
  shell.on_main([&] { shell.click_menu("quit"); });
  EXPECT_EQ(shell.wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "brain.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir / "assistant-brain.pid"));
}

TEST_F(TrayOnShell, CodeModeEntryFlipsTheSettingTheEventAndTheCheckMark) {
  ASSERT_EQ(build(), std::nullopt);
  // Fetches the tray afresh on each call, since the mark changes after the click. A missing entry
  // reads as unchecked.
  auto checked = [&] {
    auto tray = shell.tray();
    for (const auto& item : tray->menu)
      if (item.id == "code-mode") return item.checked;
    return false;
  };
  EXPECT_FALSE(checked());
  shell.on_main([&] { shell.click_menu("code-mode"); });
  // The flip goes on after the click returns, so the mark is polled for up to 500 * 10 ms = 5
  // seconds. The checks after it expect the setting to be stored and the event sent by the time
  // the mark shows.
  for (int i = 0; i < 500 && !checked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(checked());
  EXPECT_TRUE(settings::load_settings().code_mode);
  auto events = shell.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "code-mode");
  EXPECT_EQ(events.back().payload, true);
}

TEST_F(TrayOnShell, MenuTogglesTouchTheMenuOnTheMainThreadAndKeepEveryFlip) {
  // Ten clicks on each switch, each flipping on a thread of its own: an even count ends where it started, and
  // every check mark is set on the main thread.
  ASSERT_EQ(build(), std::nullopt);
  shell.on_main([&] {
    for (int i = 0; i < 10; ++i) {
      shell.click_menu("code-mode");
      shell.click_menu("offline-lock");
    }
  });
  for (int i = 0; i < 500 && shell.changes < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Ten clicks on two entries make exactly 20 changes, so no flip may be dropped or merged with
  // another.
  ASSERT_EQ(shell.changes, 20);
  EXPECT_EQ(shell.off_main, 0);
  // Both switches start off in the fresh folder. Ten flips end at off again, while a single lost
  // update, nine flips in effect, would end at on.
  EXPECT_FALSE(settings::load_settings().code_mode);
  EXPECT_FALSE(settings::load_settings().offline_lock);
}

// The tray's task entries and the assistant's open the quick-add window as their own: the form, today's list or
// the assistant card, each placed under the tray icon.
TEST_F(TrayOnShell, TheTaskAndAssistantEntriesOpenTheQuickAddWindowUnderTheIcon) {
  // The flags given to build reach only the menu's reader, so the stored switch is turned on
  // separately.
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.assistant_enabled = true; }), std::nullopt);
  std::mutex mutex;
  std::vector<std::function<void()>> spawned;
  task_add_window::reset();
  // Time stands still, sleeping returns at once, and work meant for another thread is collected in
  // a list, so the test decides when an open runs.
  task_add_window::use_clock({[] { return std::uint64_t{1'700'000'000'000}; }, [](std::chrono::milliseconds) {},
                              [&](std::function<void()> body) {
                                std::lock_guard lock(mutex);
                                spawned.push_back(std::move(body));
                              }});
  shell.set_monitor_frames({{0, 0, 2880, 1800, 2}});
  shell.set_tray_rect(window_shell::Rect{2000, 0, 40, 44});
  ASSERT_EQ(build(true, true), std::nullopt);
  struct Case {
    const char* id;
    bool list, assistant;
  };
  for (const Case c : {Case{"task-add-new", false, false}, Case{"task-add-list", true, false},
                       Case{"ask-assistant", false, true}}) {
    task_add_window::close(shell);
    {
      std::lock_guard lock(mutex);
      // Drops whatever the previous case or the close above has queued, so that the front of the
      // list belongs to this click.
      spawned.clear();
    }
    shell.on_main([&] { shell.click_menu(c.id); });
    std::function<void()> open;
    {
      std::lock_guard lock(mutex);
      ASSERT_FALSE(spawned.empty()) << c.id << " started no open";
      // The body is copied out under the lock but called after it is released: if it spawned more
      // work while the lock was held, the spawn function would wait for the same mutex forever.
      open = spawned.front();
    }
    open();
    const auto request = task_add_window::pending();
    ASSERT_TRUE(request) << c.id;
    EXPECT_EQ(request->list, c.list) << c.id;
    EXPECT_EQ(request->assistant, c.assistant) << c.id;
    // The answer carries the token of the pending request, along with the size 420 by 236 and the
    // inset 10, all before scaling.
    task_add_window::ready(shell, request->token, 420, 236, 10);
    shell.on_main([] {});
    // Scale 2: the 840 pixels wide window centred under the icon, the inset and the gap below it.
    EXPECT_EQ(shell.window(task_add_window::kLabel)->position, (window_shell::Point{1600, 36})) << c.id;
  }
  // The spawn function refers to this test's local mutex and list, so it has to be replaced before
  // they go out of scope.
  task_add_window::use_clock(task_add_window::real_clock());
  task_add_window::reset();
}

}  // namespace
