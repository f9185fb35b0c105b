/*
 * Checks the answers a person can give to a reminder: snoozing it, acknowledging it, removing it,
 * or saying "not now", and taking the last back or a snooze back. Each test starts from the same
 * two tasks and reminders, gives answers through the tasks functions, and reads the effects back
 * with SQL. A snooze is a new reminder row that points to the one it came from, so repeated
 * snoozes form a chain. Times are passed in as text, which lets the tests step to the exact second
 * where an undo stops working.
 */
#include "tasks/tasks_answers.hpp"

#include <gtest/gtest.h>

#include "support/computer_zone.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_reminders.hpp"

namespace {

using tasks_fixture::failure_of;

// The 59 seconds are deliberate input: they show whether a snooze drops the seconds, and they put
// the end of the two-minute undo at 12:02:59.
constexpr const char* kNoon = "2024-05-06 12:00:59";

class ReminderAnswers : public tasks_fixture::TasksDb {
 protected:
  // 1: a task due 2024-05-08 10:00 with an offset reminder (30 min before) that has fired; 2: a done task.
  void SetUp() override {
    TasksDb::SetUp();
    exec(R"sql(
INSERT INTO task (id, uid, title, due_date, due_time, status, created_at, updated_at, done_at) VALUES
  (1, 'a', 'Dentist', '2024-05-08', '10:00', 'todo', 'c', 'c', NULL),
  (2, 'b', 'Done', NULL, NULL, 'done', 'c', 'c', 'd');
INSERT INTO reminder (id, task_id, offset_min, fire_at, fired_at, created_at, base) VALUES
  (1, 1, 30, '2024-05-08 09:30:00', '2024-05-08 09:30:05', 'c', NULL),
  (2, 2, NULL, '2024-05-01 09:00:00', '2024-05-01 09:00:00', 'c', NULL);
)sql");
  }
  // Goes through snooze_from_json, so the tests cover both the reading of the request and the
  // snooze itself. The offset is in minutes, and 0 makes local and stored times equal.
  tasks::Reminder snooze(std::int64_t id, const char* json, std::int64_t offset = 0) {
    return tasks::snooze(db.get(), id, tasks::snooze_from_json(vx::json::parse(json)), kNoon, offset, false);
  }
};

TEST_F(ReminderAnswers, SnoozeRefusalsWriteNothing) {
  struct Row { std::int64_t id; const char* json; std::int64_t offset; const char* want; };
  // The first row is wrong twice, with a bad offset and an unknown reminder, and shows that the
  // offset is checked first. Minutes run from 1 to 10080, which is seven days, so 0 and 10081 are
  // both refused.
  for (const Row& r : {
           Row{99, R"({"kind":"minutes","minutes":5})", 961, "The computer's time zone was not understood."},
           Row{99, R"({"kind":"minutes","minutes":5})", 0, "That reminder no longer exists."},
           Row{2, R"({"kind":"minutes","minutes":5})", 0, "That task is done."},
           Row{1, R"({"kind":"minutes","minutes":0})", 0, "Pick a time later than now."},
           Row{1, R"({"kind":"minutes","minutes":10081})", 0, "Pick a time later than now."},
           Row{1, R"({"kind":"until","date":" "})", 0, "That date is not a real date."},
           Row{1, R"({"kind":"until","date":"2024-05-07","time":"24:00"})", 0, "That time is not a real time."},
           Row{1, R"({"kind":"until","date":"2024-05-06","time":"11:59"})", 0, "Pick a time later than now."},
       }) {
    EXPECT_EQ(failure_of([&] { snooze(r.id, r.json, r.offset); }), r.want) << r.json;
  }
  // The counts still match the fixture: two reminders and no events, so no refusal left a partial
  // change.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM reminder"), "2");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event"), "0");
  struct Bad { const char* json; const char* want; };
  // These fail while the JSON is being read, before any reminder is looked up, and the messages
  // name the faulty field or value.
  for (const Bad& b : {Bad{R"({"minutes":5})", "missing field `kind`"},
                       Bad{R"({"kind":"later"})", "unknown variant `later`, expected `minutes` or `until`"},
                       Bad{R"({"kind":"until","time":"09:00"})", "missing field `date`"},
                       Bad{R"({"kind":"minutes","minutes":"5"})", R"(invalid type: string "5", expected i64)"}}) {
    EXPECT_EQ(failure_of([&] { tasks::snooze_from_json(vx::json::parse(b.json)); }), b.want) << b.json;
  }
}

TEST_F(ReminderAnswers, SnoozesChainAndMayMoveTheDueDate) {
  const auto first = snooze(1, R"({"kind":"minutes","minutes":10})");
  EXPECT_EQ(first.fire_at, "2024-05-06 12:10:00");  // seconds of now dropped
  EXPECT_EQ(first.snooze_of, 1);
  EXPECT_EQ(first.offset_min, std::nullopt);
  // The array form is accepted as well as the object, and 10080 minutes is the longest allowed
  // snooze. Reminder 1 is snoozed again here, not the first snooze, so the two compete for the
  // same origin.
  const auto second = snooze(1, R"(["minutes",10080])");
  EXPECT_EQ(second.fire_at, "2024-05-13 12:00:00");
  // The earlier waiting snooze is replaced; the snoozed reminder keeps its first handled mark.
  EXPECT_EQ(column("SELECT id FROM reminder WHERE snooze_of = 1"), std::vector<std::string>{std::to_string(second.id)});
  EXPECT_EQ(tasks::get_reminder(db.get(), 1).acknowledged_at, kNoon);
  // The computer's zone is set to match the offset passed below. Holding it in an optional lets
  // reset() end it before the remaining checks.
  std::optional<test_support::ComputerZone> east(std::in_place, 120);
  // A date without a time means 09:00 local. This snoozes the second snooze, so the chain grows by
  // one link.
  const auto third = snooze(second.id, R"({"kind":"until","date":"2024-05-07"})", 120);
  east.reset();
  EXPECT_EQ(third.fire_at, "2024-05-07 07:00:00");  // 09:00 local at +2 hours
  EXPECT_EQ(third.snooze_of, second.id);
  EXPECT_EQ(scalar("SELECT due_date FROM task WHERE id = 1"), "2024-05-08");  // not later: no move

  // The 10th is later than the due date of the 8th, so the due date moves with it. The task keeps
  // its own time of 10:00 and does not take the 08:00 of the snooze.
  snooze(1, R"({"kind":"until","date":"2024-05-10","time":"08:00"})");
  EXPECT_EQ(scalar("SELECT due_date || ' ' || due_time FROM task WHERE id = 1"), "2024-05-10 10:00");
  EXPECT_EQ(column("SELECT kind || '/' || field FROM task_event WHERE task_id = 1 ORDER BY id").back(), "moved/due");
  // The offset reminder follows the moved start.
  EXPECT_EQ(column("SELECT fire_at FROM reminder WHERE task_id = 1 AND offset_min = 30 AND fired_at IS NULL"),
            std::vector<std::string>{"2024-05-10 09:30:00"});
}

TEST_F(ReminderAnswers, AcknowledgeAndRemove) {
  tasks::acknowledge(db.get(), 1, "2024-05-08 09:31:00");
  // A second acknowledgement is accepted but does not replace the first time.
  tasks::acknowledge(db.get(), 1, "2024-05-08 09:40:00");
  EXPECT_EQ(tasks::get_reminder(db.get(), 1).acknowledged_at, "2024-05-08 09:31:00");
  EXPECT_EQ(failure_of([&] { tasks::acknowledge(db.get(), 9, kNoon); }), "That reminder no longer exists.");

  // Adds one choice of each base, to show which of them end together with the removed chain.
  // Reminder 1 has no base and is treated like a "start" one.
  exec("INSERT INTO reminder (id, task_id, offset_min, fire_at, created_at, base) VALUES "
       "(5, 1, 60, '2024-05-08 09:00:00', 'c', 'start'), (6, 1, 15, '2024-05-08 09:45:00', 'c', 'deadline')");
  // Removing a snooze acts on the whole rule behind it, so the call below is given the snooze and
  // changes reminders 1 and 5 as well.
  const auto snoozed = snooze(1, R"({"kind":"minutes","minutes":10})");
  const auto removed = tasks::remove_reminder_rule(db.get(), snoozed.id, kNoon);
  EXPECT_EQ(removed.text, "Reminder removed. The task stays.");
  // The chain began at a "start" reminder: those choices end (the fired one stays as a fixed row), the
  // deadline one stays, and the removed snooze stays handled.
  EXPECT_EQ(column("SELECT id || '/' || COALESCE(offset_min, '-') FROM reminder WHERE task_id = 1 ORDER BY id"),
            (std::vector<std::string>{"1/-", "6/15", std::to_string(snoozed.id) + "/-"}));
  EXPECT_EQ(tasks::get_reminder(db.get(), snoozed.id).acknowledged_at, kNoon);
}

TEST_F(ReminderAnswers, NotNowAndSnoozesCanBeTakenBackForTwoMinutes) {
  tasks::answer_not_now(db.get(), 1, std::string("later please"), kNoon, false);
  EXPECT_EQ(tasks::unhandled_reminders(db.get()).size(), 0u);
  // Exactly 120 seconds after the answer, which is still in time.
  tasks::undo_not_now(db.get(), 1, "2024-05-06 12:02:59");
  EXPECT_EQ(tasks::unhandled_reminders(db.get()).size(), 1u);  // fired and waiting for an answer again
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE field = 'not_now'"), "0");
  // The undo deleted the "not now" event, so there is nothing left to take back.
  EXPECT_EQ(failure_of([&] { tasks::undo_not_now(db.get(), 1, kNoon); }), "That can no longer be undone.");
  tasks::answer_not_now(db.get(), 1, std::nullopt, kNoon, false);
  EXPECT_EQ(failure_of([&] { tasks::undo_not_now(db.get(), 1, "2024-05-06 12:03:00"); }),
            "That can no longer be undone.");  // 121 seconds

  // The refused undo left the reminder handled, so it is cleared by hand before the snooze is
  // tried.
  exec("UPDATE reminder SET acknowledged_at = NULL WHERE id = 1");
  const auto snoozed = snooze(1, R"({"kind":"until","date":"2024-05-10","time":"08:00"})");
  EXPECT_EQ(scalar("SELECT due_date FROM task WHERE id = 1"), "2024-05-10");
  // Undoing reverses the whole answer: the due date returns to the 8th, the snooze row and both
  // events disappear, and the reminder waits for an answer again.
  const auto back = tasks::undo_snooze(db.get(), 1, snoozed.id, "2024-05-06 12:01:30", 0);
  EXPECT_EQ(back.due_date, "2024-05-08");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM reminder WHERE id = " + std::to_string(snoozed.id)), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE kind IN ('snoozed', 'moved')"), "0");
  EXPECT_EQ(tasks::unhandled_reminders(db.get()).size(), 1u);
  EXPECT_EQ(failure_of([&] { tasks::undo_snooze(db.get(), 1, snoozed.id, kNoon, 0); }),
            "That can no longer be undone.");
}

// An undo puts back what its answer changed: a reminder the watcher fired in the answer's own second stays fired
// (on the waiting list, not due to ring again); one the answer handled before its moment waits again.
TEST_F(ReminderAnswers, AnUndoInTheSecondOfTheFiringKeepsTheFiring) {
  struct Row {
    const char* name;
    const char* fire_at;
    bool watcher_fired;
    std::size_t unhandled, due;  // after the undo: on the waiting list, and due to ring at the next pass
  };
  const Row rows[] = {
      {"fired in that second", "2024-05-06 12:00:30", true, 1, 0},
      {"not come yet", "2024-05-06 12:30:00", false, 0, 0},
  };
  const char* undo_at = "2024-05-06 12:01:30";
  for (const char* answer : {"later", "not now"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(answer) + ", " + row.name);
      // Each combination starts from a fresh reminder 1 with a fixed time. Reminder 2 may stay,
      // since it belongs to a done task.
      exec("DELETE FROM task_event; DELETE FROM reminder WHERE id <> 2;"
           "INSERT INTO reminder (id, task_id, offset_min, fire_at, created_at, base) VALUES (1, 1, NULL, '" +
           std::string(row.fire_at) + "', 'c', NULL)");
      // Plays the watcher's part, finding the due reminder and marking it fired at the same second
      // the answer will carry.
      if (row.watcher_fired) {
        ASSERT_EQ(tasks::due_reminders(db.get(), kNoon).size(), 1u);
        tasks::mark_fired(db.get(), {1}, kNoon);
      }
      if (std::string(answer) == "later") {
        const auto made = snooze(1, R"({"kind":"minutes","minutes":60})");
        tasks::undo_snooze(db.get(), 1, made.id, undo_at, 0);
      } else {
        tasks::answer_not_now(db.get(), 1, std::nullopt, kNoon, false);
        tasks::undo_not_now(db.get(), 1, undo_at);
      }
      // A fired reminder returns to the waiting list but must not ring twice. One set for 12:30 is
      // neither waiting nor due at 12:01:30, because its time has not come.
      EXPECT_EQ(tasks::unhandled_reminders(db.get()).size(), row.unhandled);
      EXPECT_EQ(tasks::due_reminders(db.get(), undo_at).size(), row.due);
      // Checks the stored mark itself: the firing time survives the undo, and a reminder that had
      // not fired is left without one.
      EXPECT_EQ(scalar("SELECT COALESCE(fired_at, 'waiting') FROM reminder WHERE id = 1"),
                row.watcher_fired ? kNoon : "waiting");
    }
  }
}

TEST_F(ReminderAnswers, ADueSnoozeCountsFromWhereItsChainBegan) {
  // Only the origin gets a base, so "deadline" on the second snooze below must have been found by
  // following the chain back through the first one.
  exec("UPDATE reminder SET base = 'deadline' WHERE id = 1");
  const auto first = snooze(1, R"({"kind":"minutes","minutes":5})");
  const auto second = snooze(first.id, R"({"kind":"minutes","minutes":5})");
  // Both snoozes were set for 12:05, but the first was answered by snoozing it again, so only the
  // second is due.
  const auto due = tasks::due_reminders(db.get(), "2024-05-06 12:30:00");
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].id, second.id);
  EXPECT_EQ(due[0].base, "deadline");
  exec("DELETE FROM reminder WHERE id = 1");  // an origin gone: the walk stops at the first snooze, which has none
  EXPECT_EQ(tasks::due_reminders(db.get(), "2024-05-06 12:30:00")[0].base, std::nullopt);
}

}  // namespace
