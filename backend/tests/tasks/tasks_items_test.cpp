/*
 * Covers reminder items, the tasks of kind reminder: their list with its wording and counts,
 * pausing and resuming, turning one into a task, and taking a round and undoing that. Clock
 * readings are passed in as text, so the edges of the two-minute undo and of the three-second
 * double tap can be hit to the second. Where local time matters, a zone is set for the computer
 * and its offset passed along.
 */
#include "tasks/tasks_items.hpp"

#include <gtest/gtest.h>

#include "support/computer_zone.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using tasks_fixture::failure_of;

constexpr const char* kNow = "2024-05-06 12:00:00";  // a Monday

class ReminderItems : public tasks_fixture::TasksDb {
 protected:
  // 1: daily pills at 08:00, due 2024-04-29, paused a week ago; 2: a one-time call on 2025-03-10 at 00:15;
  // 3: a one-time item without a valid time; 4: an ordinary task; 5: an item done two days ago.
  void SetUp() override {
    TasksDb::SetUp();
    // The pause of task 1 is stored in two places: the paused flag in its row, and the event,
    // which supplies the moment the list shows as paused_since.
    exec(R"sql(
INSERT INTO repeat_rule (id, kind) VALUES (1, 'daily');
INSERT INTO task (id, uid, title, kind, paused, repeat_id, due_date, due_time, status, created_at, updated_at, done_at) VALUES
  (1, 'a', 'Pills', 'reminder', 1, 1, '2024-04-29', '08:00', 'todo', 'c', 'c', NULL),
  (2, 'b', 'Call', 'reminder', 0, NULL, '2025-03-10', '00:15', 'todo', 'c', 'c', NULL),
  (3, 'c', 'Odd', 'reminder', 0, NULL, '2024-05-01', NULL, 'todo', 'c', 'c', NULL),
  (4, 'd', 'Task', 'task', 0, NULL, NULL, NULL, 'todo', 'c', 'c', NULL),
  (5, 'e', 'Old', 'reminder', 0, NULL, '2024-05-01', '10:00', 'done', 'c', 'c', '2024-05-04 10:00:00');
INSERT INTO task_event (task_id, at, kind, field, from_value, to_value) VALUES
  (1, '2024-04-29 07:00:00', 'edited', 'paused', 'false', 'true');
INSERT INTO reminder (task_id, offset_min, fire_at, created_at, base) VALUES (1, 0, '2024-04-29 08:00:00', 'c', 'start');
)sql");
  }
};

TEST_F(ReminderItems, TheListWithItsWordsAndCounts) {
  const auto list = tasks::reminder_items(db.get(), " all ", kNow);
  ASSERT_EQ(list.items.size(), 3u);  // the item done more than a day ago is left out
  // Running items come first by due day, then the paused one, although item 1 has the earliest day
  // of all.
  EXPECT_EQ(list.items[0].task.id, 3);
  EXPECT_EQ(list.items[0].summary, "Once, Wed 1 May, 9:00 AM");
  // Item 3 has no stored time, so 09:00 stands in for it here and in the summary.
  EXPECT_EQ(list.items[0].next_time, "09:00");
  EXPECT_EQ(list.items[1].summary, "Once, Mon 10 Mar, 12:15 AM");
  EXPECT_EQ(list.items[2].summary, "Every day, 8:00 AM");
  EXPECT_EQ(list.items[2].paused_since, "2024-04-29 07:00:00");
  EXPECT_EQ(list.items[2].next_date, std::nullopt);
  EXPECT_EQ(list.on, 2);
  EXPECT_EQ(list.paused, 1);
  EXPECT_EQ(tasks::reminder_items(db.get(), "paused", kNow).items.size(), 1u);
  EXPECT_EQ(failure_of([&] { tasks::reminder_items(db.get(), "later", kNow); }), "That view is not one the app knows.");
}

TEST_F(ReminderItems, PauseResumeAndTurnIntoATask) {
  EXPECT_EQ(failure_of([&] { tasks::pause_item(db.get(), 4, kNow, false); }), "That is a task, not a reminder.");
  EXPECT_EQ(failure_of([&] { tasks::pause_item(db.get(), 5, kNow, false); }), "That reminder is done.");
  // A daily item paused for a week resumes at its first round after now, with its at-time reminder rebuilt.
  std::optional<test_support::ComputerZone> east(std::in_place, 120);
  // Now is 14:00 in the zone two hours east, so today's 08:00 round has passed and the next is 7
  // May. Its reminder is stored in UTC, as 06:00.
  const auto resumed = tasks::resume_item(db.get(), 1, kNow, 120, false);
  EXPECT_EQ(resumed.notice, std::nullopt);
  EXPECT_EQ(resumed.task.due_date, "2024-05-07");
  EXPECT_FALSE(resumed.task.paused);
  EXPECT_EQ(column("SELECT fire_at FROM reminder WHERE task_id = 1 AND fired_at IS NULL"),
            std::vector<std::string>{"2024-05-07 06:00:00"});
  // The zone must end here, since the calls below pass an offset of 0.
  east.reset();
  EXPECT_EQ(tasks::resume_item(db.get(), 1, kNow, 0, false).notice, std::nullopt);  // running: unchanged

  tasks::pause_item(db.get(), 3, kNow, false);
  // A one-time item has no later round to move to, so resuming past its day returns a notice.
  EXPECT_EQ(tasks::resume_item(db.get(), 3, kNow, 0, false).notice,
            "Its time has passed. Pick a new time to be reminded.");
  const auto task = tasks::item_to_task(db.get(), 2, kNow, 0, false);
  EXPECT_EQ(task.kind, "task");
  EXPECT_EQ(column("SELECT field || '/' || to_value FROM task_event WHERE task_id = 2"),
            std::vector<std::string>{"kind/task"});
}

TEST_F(ReminderItems, TakingARoundBackWithinTwoMinutes) {
  // A round of item 2 taken a minute ago moved it a week on; item 3 was taken and finished.
  exec(R"sql(
UPDATE task SET due_date = '2025-03-17' WHERE id = 2;
UPDATE task SET status = 'done', done_at = '2024-05-06 11:59:00' WHERE id = 3;
INSERT INTO task_event (task_id, at, kind, field, from_value, to_value) VALUES
  (2, '2024-05-06 11:59:00', 'taken', 'round', '2025-03-10', '2024-05-06 13:59'),
  (3, '2024-05-06 11:59:00', 'taken', 'round', '2024-05-01', '2024-05-06 13:59'),
  (3, '2024-05-06 11:59:00', 'done', 'status', 'todo', 'done');
INSERT INTO reminder (task_id, offset_min, fire_at, fired_at, acknowledged_at, created_at) VALUES
  (2, NULL, '2025-03-10 00:10:00', '2024-05-06 11:59:00', '2024-05-06 11:59:00', 'c');
)sql");
  const auto back = tasks::undo_taken(db.get(), 2, kNow, 0);
  // The old day is the from_value of the taken event, 2025-03-10. That event goes with the undo,
  // so last_taken is empty.
  EXPECT_EQ(back.due_date, "2025-03-10");
  EXPECT_EQ(back.last_taken, std::nullopt);
  // The reminder answered by that round is cleared of both stamps, so it counts as not yet fired.
  EXPECT_EQ(scalar("SELECT COALESCE(fired_at, '-') || COALESCE(acknowledged_at, '-') FROM reminder WHERE task_id = 2"),
            "--");
  EXPECT_EQ(tasks::undo_taken(db.get(), 3, kNow, 0).status, "todo");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE task_id = 3"), "0");
  // The first undo deleted the taken event, so a second one finds nothing to take back.
  EXPECT_EQ(failure_of([&] { tasks::undo_taken(db.get(), 3, kNow, 0); }), "That can no longer be undone.");
  exec("INSERT INTO task_event (task_id, at, kind, field) VALUES (2, '2024-05-06 11:57:59', 'taken', 'round')");
  EXPECT_EQ(failure_of([&] { tasks::undo_taken(db.get(), 2, kNow, 0); }), "That can no longer be undone.");  // 121 s
  // Exactly 120 seconds old, so the window is still open and the refusal comes from the removal
  // alone.
  exec("INSERT INTO task_event (task_id, at, kind, field) VALUES (2, '2024-05-06 11:58:00', 'taken', 'round');"
       "UPDATE task SET status = 'removed', removed_at = 'r' WHERE id = 2");
  EXPECT_EQ(failure_of([&] { tasks::undo_taken(db.get(), 2, kNow, 0); }), "That task was removed. Restore it first.");
}

TEST_F(ReminderItems, TakingRoundsMovesOnOrFinishes) {
  exec("UPDATE task SET paused = 0 WHERE id = 1;"
       "INSERT INTO repeat_rule (id, kind, until_date) VALUES (2, 'daily', '2024-05-08');"
       "INSERT INTO task (id, uid, title, kind, repeat_id, due_date, due_time, status, created_at, updated_at) VALUES "
       "(6, 'f', 'Drops', 'reminder', 2, '2024-05-08', '20:00', 'todo', 'c', 'c')");
  const std::int64_t today = *tasks::day_number("2024-05-06");
  // Item 1 was due on 29 April. Taking it skips the missed days and goes to the first round after
  // today, not to 30 April.
  EXPECT_EQ(tasks::take_reminder_item(db.get(), 1, kNow, today, 0, false).next_due, "2024-05-07");
  // The same tap arriving twice within three seconds changes nothing.
  EXPECT_EQ(tasks::take_reminder_item(db.get(), 1, "2024-05-06 12:00:02", today, 0, false).next_due, "2024-05-07");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE task_id = 1 AND kind = 'taken'"), "1");
  // Three seconds after the first tap it counts as a new one and moves the item another day on.
  EXPECT_EQ(tasks::take_reminder_item(db.get(), 1, "2024-05-06 12:00:03", today, 0, false).next_due, "2024-05-08");
  EXPECT_EQ(tasks::get_task(db.get(), 1)->last_taken->local, "2024-05-06 12:00");
  // The last round of a rule with an end date finishes the item; taking it back opens it again.
  EXPECT_EQ(tasks::take_reminder_item(db.get(), 6, kNow, today, 0, false).next_due, std::nullopt);
  // Item 6 is due on 8 May, the rule's last day, so no later round exists although today is the
  // 6th.
  EXPECT_EQ(tasks::get_task(db.get(), 6)->status, "done");
  EXPECT_EQ(tasks::undo_taken(db.get(), 6, "2024-05-06 12:01:00", 0).status, "todo");
  // With the 101 rows here a new one makes 102; taking a round trims the item's taken events to
  // 100.
  for (int i = 0; i < 101; ++i) {
    exec("INSERT INTO task_event (task_id, at, kind, field) VALUES (2, '2024-05-01 10:00:00', 'taken', 'round')");
  }
  tasks::take_reminder_item(db.get(), 2, kNow, today, 0, false);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE task_id = 2 AND kind = 'taken'"), "100");
  EXPECT_EQ(failure_of([&] { tasks::take_reminder_item(db.get(), 4, kNow, today, 0, false); }),
            "That is a task, not a reminder.");
}

}  // namespace
