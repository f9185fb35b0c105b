#include "tasks/reminders.hpp"

#include <gtest/gtest.h>

#include <date/tz.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "common/civil_days.hpp"
#include "common/log.hpp"
#include "library/floating_icon.hpp"

#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/sql.hpp"
#include "protection/sql_support.hpp"
#include "settings/settings.hpp"
#include "support/computer_zone.hpp"
#include "support/temp_dir.hpp"
#include "library/retention.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"

namespace {

namespace live = floating_icon::live;

// Holds the floating icon's worker at its first step until released, so that the queue can be read as the tick
// left it.
class HeldSide : public floating_icon::TaskSide {
 public:
  std::optional<std::int64_t> local_offset_minutes() override {
    released.wait();
    return std::nullopt;  // the card is given up
  }
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

class ReminderWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    zone.emplace("Europe/Berlin");
    data_folder::set_data_dir_override(dir.path());
  }
  void TearDown() override {
    if (side) {
      side->release.set_value();
      while (live::worker_running()) std::this_thread::yield();
      floating_icon::bind_task_side(nullptr);
    }
    live::reset_for_tests();
    vx::set_log_observer(nullptr);
    data_folder::set_data_dir_override({});
  }
  void hold_the_cards() {
    side = std::make_shared<HeldSide>();
    floating_icon::bind_task_side(side);
  }
  std::vector<std::string> log_lines() {
    std::lock_guard lock(log_mutex);
    return lines;
  }
  void watch_the_log() {
    vx::set_log_observer([this](const std::string& line) {
      std::lock_guard lock(log_mutex);
      lines.push_back(line);
    });
  }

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

  std::optional<test_support::ComputerZone> zone;
  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  std::shared_ptr<HeldSide> side;
  std::mutex log_mutex;
  std::vector<std::string> lines;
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
  EXPECT_EQ(events[0].text.rfind(R"({"reminderId":1,"taskId":1,"title":"Call Ana",)", 0), 0u) << events[0].text;
  EXPECT_EQ(events[1].name, "tasks-unhandled");
  EXPECT_EQ(events[1].payload, (vx::json{{"count", 1}}));
  EXPECT_TRUE(shell.notifications().empty());

  reminders::reminder_watch_tick(shell);  // nothing new is due
  EXPECT_EQ(shell.events().size(), 2u);
}

// A zone whose offset no context can take (17 hours east): the watcher says so once and goes on in UTC.
TEST_F(ReminderWatch, AnOffsetThatCannotBeUsedCountsAsUtcAndIsSaidOnce) {
  zone.emplace("XXX-17");
  watch_the_log();
  write_reminders();
  reminders::reminder_watch_tick(shell);
  reminders::reminder_watch_tick(shell);
  EXPECT_EQ(fired(), std::vector<std::string>{"1"});
  ASSERT_FALSE(shell.events().empty());
  EXPECT_EQ(shell.events()[0].payload["time"], "9:00 AM");  // the fire time, read in UTC
  EXPECT_EQ(log_lines(), std::vector<std::string>{
                             "[reminders] the computer's time zone could not be read; times count as UTC"});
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

// The watcher's rhythm, driven by its sleeper: ten seconds, a tick, then fifteen seconds after each tick's end.
TEST_F(ReminderWatch, FirstTickAfterTenSecondsThenFifteenAfterEachEnd) {
  write_reminders();
  std::vector<std::pair<int, std::size_t>> pauses;  // seconds asked for, events sent before the pause
  reminders::run_reminder_watcher(shell, [&](std::chrono::seconds pause) {
    pauses.emplace_back(static_cast<int>(pause.count()), shell.events().size());
    return pauses.size() < 3;
  });
  EXPECT_EQ(pauses, (std::vector<std::pair<int, std::size_t>>{{10, 0}, {15, 2}, {15, 2}}));
}

TEST_F(ReminderWatch, TheSameErrorIsPrintedOnce) {
  watch_the_log();
  {
    std::ofstream broken(dir / tasks::kFileName, std::ios::binary);
    broken << std::string(4096, 'x');
  }
  for (int i = 0; i < 3; ++i) reminders::reminder_watch_tick(shell);
  const auto printed = log_lines();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].rfind("[reminders] a pass could not finish: ", 0), 0u) << printed[0];
  EXPECT_TRUE(shell.events().empty());
}

// A slot that ended ten minutes ago reaches the floating icon's queue once; the next tick asks nothing. It began
// forty minutes ago on the clock, which in the first minutes after midnight is on yesterday's date.
TEST_F(ReminderWatch, AnEndedSlotGoesToTheFloatingIconOnce) {
  hold_the_cards();
  const std::int64_t start =
      *tasks::stamp_minutes(retention::now_utc()) + *reminders::local_offset_minutes() - 40;
  const std::int64_t start_day = vx::floor_div(start, 1440);
  {
    auto db = tasks::open_tasks_db();
    sql::exec(db.get(), "INSERT INTO task (id, uid, title, created_at, updated_at, due_date, due_time, timebox_min) "
                        "VALUES (1, 'u1', 'Write the letter', 's', 's', '" + tasks::date_text(start_day) + "', '" +
                            tasks::clock_of_minute(start - start_day * 1440) + "', 30);");
  }
  reminders::reminder_watch_tick(shell);
  const auto queue = live::queued();
  ASSERT_EQ(queue.size(), 1u);
  const auto* slot = std::get_if<live::Slot>(&queue.front());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->task_id, 1);
  EXPECT_EQ(slot->title, "Write the letter");
  EXPECT_TRUE(shell.events().empty());
  reminders::reminder_watch_tick(shell);
  EXPECT_EQ(live::queued().size(), 1u);
}

// A task keeps its wall-clock time: after the computer's zone changes while the app runs, the next tick puts each
// waiting reminder of every choice on its task's time on the new clock, as the tz database reads it there (minutes
// and hours before are real minutes back from that moment; the day before keeps the clock). A snooze keeps its moment.
TEST_F(ReminderWatch, AfterTheZoneChangesEveryReminderRingsAtItsTaskTimeOnTheNewClock) {
  struct Change {
    const char* from;
    const char* to;
    const char* date;
    const char* time;
  };
  const Change changes[] = {
      {"Europe/Dublin", "Asia/Tokyo", "2030-01-15", "12:00"},
      {"Asia/Tokyo", "Europe/Dublin", "2030-07-15", "12:00"},
      {"America/New_York", "Australia/Lord_Howe", "2030-04-07", "01:45"},  // the half hour Lord Howe repeats
      {"Asia/Kolkata", "America/New_York", "2030-03-11", "09:30"},         // the day after New York's clocks go on
  };
  const auto expected = [](const char* zone, const char* date, const char* time, std::int64_t before) {
    const auto day = *tasks::day_number(date);
    const auto minute = *tasks::minute_of_day(time);
    const bool whole_days = before % 1440 == 0;
    const date::local_seconds wall{std::chrono::minutes((day - (whole_days ? before / 1440 : 0)) * 1440 + minute)};
    const auto moment = date::locate_zone(zone)->to_sys(wall, date::choose::earliest);
    const auto utc = std::chrono::floor<std::chrono::minutes>(moment.time_since_epoch()).count();
    return tasks::stamp_at(whole_days ? utc : utc - before);
  };
  for (const Change& change : changes) {
    zone.emplace(change.from);
    std::vector<std::int64_t> ids;
    {
      auto db = tasks::open_tasks_db();
      for (const tasks::LeadTime& lead : tasks::kLeadTimes) {
        tasks::NewTask task;
        task.title = std::string("Call the plumber ") + lead.choice;
        task.due_date = change.date;
        task.due_time = change.time;
        task.reminder = lead.choice;
        ids.push_back(tasks::create_task_with(db.get(), task, retention::now_utc(), 0, false).id);
      }
      sql::exec(db.get(), "INSERT INTO reminder (task_id, offset_min, fire_at, created_at) VALUES (" +
                              std::to_string(ids[0]) + ", NULL, '2031-05-05 05:05:00', 's')");
    }
    reminders::reminder_watch_tick(shell);  // the app runs on the first clock
    zone.emplace(change.to);
    reminders::reminder_watch_tick(shell);
    auto db = tasks::open_tasks_db();
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const tasks::LeadTime& lead = tasks::kLeadTimes[k];
      EXPECT_EQ(sql_support::column(db.get(), "SELECT fire_at FROM reminder WHERE offset_min IS NOT NULL AND task_id = " +
                                                  std::to_string(ids[k])),
                std::vector<std::string>{expected(change.to, change.date, change.time, lead.minutes)})
          << change.from << " to " << change.to << " " << lead.choice;
    }
    EXPECT_EQ(sql_support::column(db.get(), "SELECT fire_at FROM reminder WHERE offset_min IS NULL AND task_id = " +
                                                std::to_string(ids[0])),
              std::vector<std::string>{"2031-05-05 05:05:00"});
  }
}

}  // namespace
