// The task lines of the menu-bar menu: the next task's wording, and refreshes that follow the switch and fold a
// burst of changes into one.
#include <gtest/gtest.h>

#include <locale.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/tray_menu.hpp"
#include "dictation/shortcut_choice.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tray_tasks.hpp"

namespace {

TEST(TrayTaskLine, WordsTheNextTask) {
  struct Case {
    const char* title;
    std::optional<std::string> time;
    bool hour24;
    const char* line;
  };
  const Case cases[] = {
      {"Call the bank.", "3:30 PM", false, "Next: Call the bank, 3:30 PM"},
      {"Call the bank.", "3:30 PM", true, "Next: Call the bank, 15:30"},
      {"Wake up", "12:05 AM", true, "Next: Wake up, 00:05"},
      {"Lunch", "12:40 PM", true, "Next: Lunch, 12:40"},
      {"Lunch", "9:05 AM", true, "Next: Lunch, 09:05"},
      {"Lunch", "13:10 PM", true, "Next: Lunch, 13:10 PM"},
      {"Lunch", "3:30 pm", true, "Next: Lunch, 3:30 pm"},
      {"Lunch", "3.30 PM", true, "Next: Lunch, 3.30 PM"},
      {"Lunch", "noon", true, "Next: Lunch, noon"},
      {"  Water   the\tferns  ", std::nullopt, false, "Next: Water the ferns"},
      {"Exactly twenty-eight chars!!", std::nullopt, false, "Next: Exactly twenty-eight chars"},
      {"Twenty-nine characters long..", std::nullopt, false, "Next: Twenty-nine characters\u2026"},
      {"Prepare the quarterly report for the board", std::nullopt, false, "Next: Prepare the quarterly\u2026"},
      {"Supercalifragilisticexpialidocious talks", std::nullopt, false, "Next: Supercalifragilisticexpiali\u2026"},
      {"Fish & chips!!", std::nullopt, false, "Next: Fish && chips"},
      {"?!", std::nullopt, false, "Next: "},
      {"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e with \u00e9clairs and more", std::nullopt, false,
       "Next: Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e with\u2026"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tray_tasks::next_line(tray_tasks::NextTask{c.title, c.time}, c.hour24), c.line) << c.title;
  EXPECT_EQ(tray_tasks::next_line(std::nullopt, true), "Nothing left today");
}

// The clock style follows the person's time locale: one whose time format has AM/PM writes 12-hour times. The
// locales are compiled from their sources into a temporary folder where the sources are installed; a row whose
// locale cannot be had either way is left out.
TEST(TrayTaskLine, TheClockStyleFollowsTheTimeLocale) {
  test_support::TempDir compiled;
  const auto kept = [](const char* name) {
    const char* value = getenv(name);
    return std::string(value ? value : "");
  };
  const auto all = kept("LC_ALL"), path = kept("LOCPATH");
  setenv("LOCPATH", compiled.path().c_str(), 1);
  const auto can_open = [](const std::string& name) {
    locale_t own = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
    if (own) freelocale(own);
    return own != static_cast<locale_t>(0);
  };
  struct Row {
    const char* locale;
    const char* source;  // the definition it is compiled from
    bool hour24;
  };
  const Row rows[] = {{"C.UTF-8", nullptr, true},
                      {"POSIX", nullptr, true},
                      {"en_US.UTF-8", "en_US", false},
                      {"en_GB.UTF-8", "en_GB", true},
                      {"de_DE.UTF-8", "de_DE", true}};
  // Compiled before any lookup: the C library remembers a locale it once failed to find.
  for (const Row& row : rows) {
    if (!row.source || !std::filesystem::exists(std::string("/usr/share/i18n/locales/") + row.source)) continue;
    const std::string build = "localedef -i " + std::string(row.source) + " -f UTF-8 '" +
                              (compiled.path() / row.locale).string() + "' >/dev/null 2>&1";
    (void)std::system(build.c_str());
  }
  for (const Row& row : rows) {
    if (!can_open(row.locale)) {
      std::cout << "[  SKIPPED ] " << row.locale << " is not available here\n";
      continue;
    }
    setenv("LC_ALL", row.locale, 1);
    EXPECT_EQ(tray_tasks::hour24(), row.hour24) << row.locale;
  }
  const auto restore = [](const char* name, const std::string& value) {
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  };
  restore("LC_ALL", all);
  restore("LOCPATH", path);
}

setup::SettingsReader tasks_on(bool on) {
  setup::StartupSettings s;
  s.tasks_enabled = on;
  return [s] { return s; };
}

class TrayLines : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    shortcut_choice::set_active_shortcut({"Fn", true});
    shell.start();
  }
  void TearDown() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(450));  // the last delayed refresh has run
    shell.stop();
    data_folder::set_data_dir_override({});
  }
  void build(bool on) {
    shell.on_main([&] { ASSERT_EQ(tray_menu::build_tray(shell, tasks_on(on)), std::nullopt); });
  }
  void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    shell.on_main([] {});  // the menu changes posted by the refresh are done
  }
  int count(const std::string& line) {
    auto j = shell.journal();
    return static_cast<int>(std::count(j.begin(), j.end(), line));
  }
  const window_shell::MenuItem& item(const std::string& id) {
    tray = shell.tray();
    return *memory_shell::find_item(tray->menu, id);
  }
  void set_tasks_enabled(bool on) {
    ASSERT_EQ(settings::update([on](settings::AppSettings& s) { s.tasks_enabled = on; }), std::nullopt);
  }

  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  std::optional<window_shell::TrayIcon> tray;
};

TEST_F(TrayLines, ABurstOfRequestsGivesOneRefreshAndNoTasksDatabaseIsMade) {
  build(true);
  for (int i = 0; i < 10; ++i) {
    tray_tasks::sync_soon(shell);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  settle();
  EXPECT_EQ(count("change_menu_item task-next"), 1);
  EXPECT_EQ(item("task-next").text, "Nothing left today");
  EXPECT_FALSE(item("task-next").enabled);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / tasks::kFileName));
  tray_tasks::sync_soon(shell);  // a request after the refresh gets one of its own
  settle();
  EXPECT_EQ(count("change_menu_item task-next"), 2);
}

TEST_F(TrayLines, FollowTheSwitchAtTheMomentOfTheRefresh) {
  build(true);
  const char* lines[] = {"task-separator", "task-add-new", "task-add-list", "task-next"};
  set_tasks_enabled(false);
  tray_tasks::sync(shell);
  shell.on_main([] {});
  for (const char* id : lines) EXPECT_FALSE(item(id).visible) << id;
  EXPECT_FALSE(tray_tasks::shown());

  // Off and on twice within the delay: one refresh, which reads the switch as it stands then.
  const int before = count("change_menu_item task-next");
  set_tasks_enabled(true);
  tray_tasks::sync_soon(shell);
  set_tasks_enabled(false);
  tray_tasks::sync_soon(shell);
  set_tasks_enabled(true);
  tray_tasks::sync_soon(shell);
  settle();
  for (const char* id : lines) EXPECT_TRUE(item(id).visible) << id;
  EXPECT_EQ(count("change_menu_item task-next"), before + 2);  // shown again once, then its text once
  // The lines stay just above the menu's last two entries.
  const auto& menu = shell.tray()->menu;
  ASSERT_GE(menu.size(), 6u);
  EXPECT_EQ(menu[menu.size() - 3].id, "task-next");
  EXPECT_EQ(menu[menu.size() - 6].id, "task-separator");
}

TEST_F(TrayLines, RefreshesAskedOfAnotherShellDoNothing) {
  build(true);
  memory_shell::MemoryShell other;
  other.start();
  tray_tasks::sync(other);
  other.on_main([] {});
  EXPECT_EQ(other.journal(), std::vector<std::string>{});
  other.stop();
}

}  // namespace
