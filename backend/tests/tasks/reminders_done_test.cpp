// Done from a reminder, and the cheer after a task moved again and again.
#include "tasks/reminders_done.hpp"
#include "tasks/reminders_later.hpp"

#include <gtest/gtest.h>

#include "tasks/reminders_memory.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using tasks_fixture::failure_of;

class ReminderDone : public tasks_fixture::TasksDb {
 protected:
  // Ten o'clock is one hour after the reminders in these tests fired. The voice is set by hand, so
  // no stored choice is needed.
  reminders::Ctx ctx(const char* person = "friend_everyday") {
    auto c = reminders::Ctx::create("2024-02-29 10:00:00", 0);
    c.main_person = person;
    return c;
  }
  // Task 1 with a fired reminder 1, moved `moves` times.
  void fired_task(int moves, const std::string& kind = "task") {
    // The reminder has fired and is not dealt with, so it counts as unhandled until the task is
    // done. The kind is a parameter because a plain reminder item follows other rules than a task.
    exec("INSERT INTO task (id, uid, title, kind, created_at, updated_at) VALUES (1, 'u1', 'File taxes', '" + kind +
         "', '2024-01-01 08:00:00', 's');"
         "INSERT INTO reminder (id, task_id, fire_at, fired_at, created_at) VALUES (1, 1, '2024-02-29 09:00:00', "
         "'2024-02-29 09:00:00', 's');");
    // Moves are counted from these event rows; the task's own dates play no part in the setup.
    for (int i = 0; i < moves; ++i) exec("INSERT INTO task_event (task_id, at, kind) VALUES (1, 's', 'moved');");
  }
  // 19782 is the day number of 2024-02-29, the same day as ctx(), so the stored streak belongs to
  // the day under test.
  void streak(std::uint32_t n) {
    reminders::Memory::change(db.get(), 19782, [n](reminders::Memory& m) { m.dismissals_in_row = n; });
  }
};

TEST_F(ReminderDone, CheersFromThreeMovesOncePerDayAndEndsTheStreak) {
  // Three moves are the fewest that earn a cheer; the next test shows two giving none.
  fired_task(3);
  streak(3);
  const auto reply = reminders::done_with_cheer(db.get(), ctx(), 1, false, 42);
  EXPECT_TRUE(reply.done);
  EXPECT_EQ(reply.unhandled, 0);
  // The cheer is dereferenced below, so the test has to stop here if there is none.
  ASSERT_TRUE(reply.cheer);
  EXPECT_EQ(reply.cheer->character, "friend_everyday");
  // The test looks for the task's title and leaves the wording around it open.
  EXPECT_NE(reply.cheer->text.find("File taxes"), std::string::npos) << reply.cheer->text;
  const auto memory = reminders::Memory::load(db.get());
  EXPECT_EQ(memory.dismissals_in_row, 0u);
  ASSERT_EQ(memory.history.shown.size(), 1u);
  // The cheer is entered in the history as Done, and the calls below then give no second one on
  // that day, whichever voice asks.
  EXPECT_EQ(memory.history.shown[0].situation.kind, coach::Kind::Done);
  EXPECT_EQ(reminders::finish_cheer(db.get(), ctx(), 1, 42), std::nullopt);  // already cheered today
  EXPECT_EQ(reminders::finish_cheer(db.get(), ctx("plain"), 1, 42), std::nullopt);
}

TEST_F(ReminderDone, NoCheerBelowThreeMovesForItemsOrWithTasksOff) {
  fired_task(2);
  EXPECT_EQ(reminders::done_with_cheer(db.get(), ctx(), 1, false, 1).cheer, std::nullopt);
  // The third move is added after the task was done, which is enough for finish_cheer to count it.
  exec("INSERT INTO task_event (task_id, at, kind) VALUES (1, 's', 'moved');");
  auto off = ctx();
  off.tasks_enabled = false;
  EXPECT_EQ(reminders::finish_cheer(db.get(), off, 1, 1), std::nullopt);
  // The same call with tasks on does cheer, so the refusal above came from the switch and did not
  // use up the day's cheer.
  EXPECT_TRUE(reminders::finish_cheer(db.get(), ctx(), 1, 1));
}

TEST_F(ReminderDone, AnItemKeepsTheStreakAndOpenSubtasksHoldTheCompletion) {
  // Five moves are well over the limit, so the missing cheer can be put down to the kind alone.
  fired_task(5, "reminder");
  streak(2);
  const auto item = reminders::done_with_cheer(db.get(), ctx(), 1, false, 1);
  EXPECT_EQ(item.cheer, std::nullopt);
  EXPECT_EQ(reminders::Memory::load(db.get()).dismissals_in_row, 2u);

  exec("INSERT INTO task (id, uid, title, parent_id, created_at, updated_at) VALUES (2, 'u2', 'Parent', NULL, 's', "
       "'s'), (3, 'u3', 'a', 2, 's', 's'), (4, 'u4', 'b', 2, 's', 's');"
       "INSERT INTO reminder (id, task_id, fire_at, fired_at, created_at) VALUES (2, 2, '2024-02-29 09:00:00', "
       "'2024-02-29 09:00:00', 's');");
  // Task 2 has two open subtasks, so nothing is completed: the reply reports them, reminder 2
  // remains the one unhandled, and the streak stays at 2.
  const auto held = reminders::done_with_cheer(db.get(), ctx(), 2, false, 1);
  EXPECT_FALSE(held.done);
  EXPECT_EQ(held.open_subtasks, 2);
  EXPECT_EQ(reminders::done_reply_to_json(held).dump(),
            R"({"done":false,"openSubtasks":2,"completedSubtasks":0,"nextDueDate":null,"unhandled":1,)"
            R"("cheer":null,"goalFinished":null})");
  EXPECT_EQ(reminders::Memory::load(db.get()).dismissals_in_row, 2u);
  EXPECT_EQ(failure_of([&] { reminders::done(db.get(), ctx(), 99, false); }), "That reminder no longer exists.");
}

// Key order is part of the format and differs between the replies: here goalFinished comes before
// cheer and there is a recordId, while the reply to done puts cheer first and has no recordId.
TEST(ReminderRecords, CheerAndCompletedKeepTheirKeysInOrder) {
  tasks::CompleteOutcome outcome;
  outcome.done = true;
  outcome.completed_subtasks = 1;
  outcome.record_id = 9;
  EXPECT_EQ(reminders::completed_to_json(outcome, reminders::Cheer{"Done. Nice.", "mother"}).dump(),
            R"({"done":true,"openSubtasks":0,"completedSubtasks":1,"recordId":9,"nextDueDate":null,)"
            R"("goalFinished":null,"cheer":{"text":"Done. Nice.","character":"mother"}})");
}

TEST(ReminderRecords, LaterAndDoneRepliesWriteEveryKeyInOrder) {
  // of_kind fills in the kind alone. Unset values are still written, as null, false or 0, and an
  // empty why is an empty list, not null.
  EXPECT_EQ(reminders::later_reply_to_json(reminders::LaterReply::of_kind("accepted")).dump(),
            R"({"kind":"accepted","text":null,"step":null,"of":null,"applied":false,"askDate":false,"newDate":null,)"
            R"("newTime":null,"newReminderId":null,"why":[],"unhandled":0})");
  auto push = reminders::LaterReply::of_kind("push");
  push.text = "Not yet.";
  push.step = 2;
  push.of = 3;
  // Each pair becomes an object with label and value.
  push.why = {{"Due", "today"}};
  push.unhandled = 4;
  EXPECT_EQ(reminders::later_reply_to_json(push).dump(),
            R"({"kind":"push","text":"Not yet.","step":2,"of":3,"applied":false,"askDate":false,"newDate":null,)"
            R"("newTime":null,"newReminderId":null,"why":[{"label":"Due","value":"today"}],"unhandled":4})");
  reminders::DoneReply done;
  done.open_subtasks = 2;
  EXPECT_EQ(reminders::done_reply_to_json(done).dump(),
            R"({"done":false,"openSubtasks":2,"completedSubtasks":0,"nextDueDate":null,"unhandled":0,"cheer":null,)"
            R"("goalFinished":null})");
}

TEST(ReminderRecords, DueTodayReadsTheStoredDateOfAnOpenTask) {
  tasks::Task task;
  task.status = "todo";
  task.due_date = "2024-02-29";
  EXPECT_TRUE(reminders::is_due_today(19782, task));
  // The same day without its leading zero is not accepted as a date, so the task does not count as
  // due.
  task.due_date = "2024-2-29";
  EXPECT_FALSE(reminders::is_due_today(19782, task));
  // The good date is put back first, so that the status is the one reason for the last result.
  task.due_date = "2024-02-29";
  task.status = "done";
  EXPECT_FALSE(reminders::is_due_today(19782, task));
}

}  // namespace
