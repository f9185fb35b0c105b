#include "tasks/reminders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/sql.hpp"
#include "protection/sql_support.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"

namespace {

class ReminderWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);  // each test runs in a process of its own
    data_folder::set_data_dir_override(dir.path());
  }
  void TearDown() override { data_folder::set_data_dir_override({}); }

  // A task with one reminder long past and one far ahead.
  void write_reminders() {
    auto db = tasks::open_tasks_db();
    sql::exec(db.get(),
              "INSERT INTO task (id, uid, title, created_at, updated_at) VALUES (1, 'u1', 'Call Ana', 's', 's');"
              "INSERT INTO reminder (id, task_id, offset_min, fire_at, created_at) VALUES "
              "(1, 1, 0, '2001-01-01 09:00:00', 's'), (2, 1, 0, '2999-01-01 09:00:00', 's');");
  }
  std::vector<std::string> fired() {
    auto db = tasks::open_tasks_db();
    return sql_support::column(db.get(), "SELECT id FROM reminder WHERE fired_at IS NOT NULL ORDER BY id");
  }

  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
};

// Long past, so missed: its event goes out, without a notification or a card.
TEST_F(ReminderWatch, FirstTickFiresAPastDueReminderAndAnnouncesTheCount) {
  write_reminders();
  reminders::reminder_watch_tick(shell);
  EXPECT_EQ(fired(), std::vector<std::string>{"1"});
  const auto events = shell.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "task-reminder");
  EXPECT_EQ(events[0].payload["reminderId"], 1);
  EXPECT_EQ(events[0].payload["missed"], true);
  EXPECT_EQ(events[0].payload["character"], "plain");  // long past: not live
  EXPECT_EQ(events[0].payload["time"], "10:00 AM");      // the fire time in Berlin
  EXPECT_EQ(events[1].name, "tasks-unhandled");
  EXPECT_EQ(events[1].payload, (vx::json{{"count", 1}}));
  EXPECT_TRUE(shell.notifications().empty());

  reminders::reminder_watch_tick(shell);  // nothing new is due
  EXPECT_EQ(shell.events().size(), 2u);
}

TEST_F(ReminderWatch, NothingFiresWhileTasksAreOffOrBeforeTheFileExists) {
  reminders::reminder_watch_tick(shell);
  EXPECT_FALSE(std::filesystem::exists(dir / tasks::kFileName));
  write_reminders();
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.tasks_enabled = false; }), std::nullopt);
  reminders::reminder_watch_tick(shell);
  EXPECT_EQ(fired(), std::vector<std::string>{});
  EXPECT_TRUE(shell.events().empty());
}

}  // namespace
