// Gathering the coach's facts from the context, the tasks database and the memory.
#include "tasks/reminders_facts.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"
#include "support/computer_zone.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_plan.hpp"
#include "tasks/tasks_record.hpp"

namespace {

using coach::Character;

// Seeds a tasks database with SQL, builds the coach's facts from it at a chosen clock reading, and
// compares single fields. `facts()` loads the memory anew on every call, so a row or setting
// changed between two calls shows in the second one. Tasks reach `build_facts` as a list from the
// caller, while the first week, the last completion and the plan's titles come from the tables.
// Tests that turn stored moments into local days or name due times may also pin the computer's
// zone, which has to agree with the context's offset.
class FollowUpFacts : public tasks_fixture::TasksDb {
 protected:
  // A clock reading in UTC; the local offset is +60.
  reminders::Ctx at(const char* now) { return reminders::Ctx::create(now, 60); }
  coach::Facts facts(const reminders::Ctx& ctx, const std::vector<tasks::Task>& list = {}) {
    return reminders::build_facts(db.get(), ctx, reminders::Memory::load(db.get()), list);
  }
  // `columns` and `values` are spliced in behind the fixed ones, so a non-empty one has to begin
  // with a comma, as in `", kind"` with `", 'reminder'"`. The title follows from the id, which is
  // what the plan test compares against.
  void add_task(int id, const std::string& columns, const std::string& values) {
    exec("INSERT INTO task (id, uid, title, created_at, updated_at" + columns + ") VALUES (" + std::to_string(id) +
         ", 'u" + std::to_string(id) + "', 'Task " + std::to_string(id) + "', '2024-02-20 10:00:00', 's'" + values +
         ");");
  }
};

TEST_F(FollowUpFacts, QuietHoursAcrossMidnightAndEqualEnds) {
  // The start is later than the end, so the window wraps: 23:30 lies after the start and 06:59
  // before the end. The end itself is outside, so 07:00 is no longer quiet.
  reminders::set_quiet_hours(db.get(), "22:00", "07:00");
  EXPECT_TRUE(facts(at("2024-02-29 22:30:00")).quiet_now);  // 23:30 local
  EXPECT_TRUE(facts(at("2024-02-29 05:59:00")).quiet_now);  // 06:59
  EXPECT_FALSE(facts(at("2024-02-29 06:00:00")).quiet_now);  // 07:00
  // Equal ends make an empty window, not a whole day. 08:00 UTC is 09:00 local, the very minute
  // both ends share, and it is still not quiet.
  reminders::set_quiet_hours(db.get(), "09:00", "09:00");
  EXPECT_FALSE(facts(at("2024-02-29 08:00:00")).quiet_now);
}

TEST_F(FollowUpFacts, NameVoicePauseAndContextCopies) {
  auto ctx = at("2024-02-29 10:00:00");
  EXPECT_EQ(facts(ctx).name, std::nullopt);
  EXPECT_EQ(facts(ctx).character, Character::Plain);
  tasks::set_profile(db.get(), "name", std::string(60, 'a'));
  EXPECT_EQ(facts(ctx).name, std::string(40, 'a'));
  // The é takes two bytes in UTF-8, so forty characters that include it fill 41 bytes. A cut at 40
  // bytes would leave 39 characters and fail the check.
  tasks::set_profile(db.get(), "name", "  \u00e9" + std::string(45, 'b') + " ");
  EXPECT_EQ(utf8::length(*facts(ctx).name), 40u);  // characters, not bytes
  // A name of nothing but spaces counts as no name, the same as one that was never stored.
  tasks::set_profile(db.get(), "name", "    ");
  EXPECT_EQ(facts(ctx).name, std::nullopt);
  ctx.main_person = "friend_90s";
  // The pause ends one second after the clock reading, so it still holds.
  ctx.paused_until = "2024-02-29 10:00:01";
  ctx.stress = ctx.dictation_live = true;
  ctx.since_dictation_secs = 3;
  const auto f = facts(ctx);
  EXPECT_EQ(f.character, Character::Friend90s);
  EXPECT_TRUE(f.paused);
  EXPECT_TRUE(f.stress);
  EXPECT_TRUE(f.dictation_live);
  EXPECT_EQ(f.since_dictation_secs, 3u);
  EXPECT_EQ(f.pace, coach::Pace{});
  EXPECT_EQ(f.day, ctx.day);
}

TEST_F(FollowUpFacts, FirstWeekAndMinutesSinceTheLastCompletion) {
  test_support::ComputerZone zone(60);  // the offset the context is made with
  EXPECT_FALSE(facts(at("2024-02-29 10:00:00")).first_week);  // no task at all
  add_task(1, "", "");
  exec("UPDATE task SET created_at = '2024-02-23 10:00:00' WHERE id = 1");
  EXPECT_TRUE(facts(at("2024-02-29 10:00:00")).first_week);  // 6 days
  // Days are counted between local dates. This creation and the next one share the UTC date 22
  // February, so counting UTC days would give 7 for both. The hour's shift moves this one to the
  // 23rd, 6 days back, and leaves the next on the 22nd.
  exec("UPDATE task SET created_at = '2024-02-22 23:30:00' WHERE id = 1");  // 00:30 local on the 23rd
  EXPECT_TRUE(facts(at("2024-02-29 10:00:00")).first_week);
  exec("UPDATE task SET created_at = '2024-02-22 22:30:00' WHERE id = 1");  // 23:30 local on the 22nd: 7 days
  EXPECT_FALSE(facts(at("2024-02-29 10:00:00")).first_week);

  EXPECT_EQ(facts(at("2024-02-29 10:00:00")).since_done_min, std::nullopt);
  exec("INSERT INTO task_event (task_id, at, kind) VALUES (1, '2024-02-29 09:51:00', 'done');");
  EXPECT_EQ(facts(at("2024-02-29 10:00:00")).since_done_min, 9u);
  // The clock reads 51 minutes before the stored completion, as after a clock set back. The
  // difference is held at 0 instead of wrapping round in an unsigned number.
  EXPECT_EQ(facts(at("2024-02-29 09:00:00")).since_done_min, 0u);  // never below 0
  add_task(2, ", kind", ", 'reminder'");
  // This completion is newer than task 1's and would give 1 minute if items of kind `reminder`
  // were counted.
  exec("INSERT INTO task_event (task_id, at, kind) VALUES (2, '2024-02-29 09:59:00', 'done');");
  EXPECT_EQ(facts(at("2024-02-29 10:00:00")).since_done_min, 9u);  // a reminder item does not count
}

// The quiet after a completion follows only one that still stands: a completion undone is nothing done.
TEST_F(FollowUpFacts, ACompletionTakenBackStartsNoQuiet) {
  test_support::ComputerZone zone(60);
  struct Case {
    const char* name;
    const char* status;  // of task 2, the one whose completion is in question
    const char* events;  // of task 2 (at, kind, field), after task 1's standing completion at 09:40
    std::optional<std::uint32_t> since_done;
  };
  // At 10:00 an expected 5 means that task 2's completion at 09:55 stands, and 20 means that it
  // was passed over for task 1's at 09:40. The row with field `due` has no `reopened` event at
  // all, so looking for a later reopening is not enough to find what was undone.
  const Case cases[] = {
      {"done and reopened by its Undo", "todo",
       "('2024-02-29 09:55:00', 'done', 'status'), ('2024-02-29 09:55:30', 'reopened', 'status')", 20},
      {"done, reopened, done again", "done",
       "('2024-02-29 09:50:00', 'done', 'status'), ('2024-02-29 09:51:00', 'reopened', 'status'), "
       "('2024-02-29 09:55:00', 'done', 'status')",
       5},
      {"reopened at the same second", "todo",
       "('2024-02-29 09:55:00', 'done', 'status'), ('2024-02-29 09:55:00', 'reopened', 'status')", 20},
      {"taken back with its creation", "removed",
       "('2024-02-29 09:55:00', 'created', NULL), ('2024-02-29 09:55:00', 'done', 'status')", 20},
      {"a repeat's round undone: its copy erased, the series' roll-over kept", "todo",
       "('2024-02-29 09:55:00', 'done', 'due')", 20},
      {"standing", "done", "('2024-02-29 09:55:00', 'done', 'status')", 5},
  };
  for (const Case& c : cases) {
    // Both tables are emptied so that ids 1 and 2 are free again and no event of the previous case
    // can be the newest.
    exec("DELETE FROM task_event; DELETE FROM task;");
    add_task(1, ", status, done_at", ", 'done', '2024-02-29 09:40:00'");
    const std::string status = c.status;
    // A done task gets `done_at` and a removed one `removed_at`, and a task still to do gets
    // neither. The value is the filler `'s'`, so the minutes expected can come only from the
    // events.
    const std::string stamp = status == "done" ? ", done_at" : status == "removed" ? ", removed_at" : "";
    add_task(2, ", status" + stamp, ", '" + status + "'" + (stamp.empty() ? "" : ", 's'"));
    exec("INSERT INTO task_event (task_id, at, kind) VALUES (1, '2024-02-29 09:40:00', 'done');");
    // SQLite names the columns of a bare VALUES list column1, column2 and column3. Selecting from
    // it puts task id 2 in front of every event of the case.
    exec(std::string("INSERT INTO task_event (task_id, at, kind, field) SELECT 2, column1, column2, column3 FROM "
                     "(VALUES ") +
         c.events + ");");
    EXPECT_EQ(facts(at("2024-02-29 10:00:00")).since_done_min, c.since_done) << c.name;
  }
  // This works on the rows the loop's last case left behind, so "standing" has to stay last in the
  // table. With task 1's event gone, the 5 minutes come from task 2 alone.
  exec("DELETE FROM task_event WHERE task_id = 1");
  EXPECT_EQ(facts(at("2024-02-29 10:00:00")).since_done_min, 5u);  // the last case's own completion
}

TEST_F(FollowUpFacts, PlanTitlesLeaveOutRemovedAndDoneTasksInPlanOrder) {
  add_task(1, "", "");
  add_task(2, ", status, removed_at", ", 'removed', 's'");
  add_task(3, "", "");
  // The day's plan names tasks 3, 2 and 1 in that order, and dropping the removed task 2 closes
  // the gap without sorting by id. The plan of the day before is there to show that it is not
  // mixed in.
  exec("INSERT INTO plan (kind, starts_on, top1, top2, top3, created_at, updated_at) VALUES "
       "('day', '2024-02-29', 3, 2, 1, 's', 's'), ('day', '2024-02-28', 1, NULL, NULL, 's', 's');");
  EXPECT_EQ(facts(at("2024-02-29 10:00:00")).plan_titles, (std::vector<std::string>{"Task 3", "Task 1"}));
  // 1 March has no plan of its own, and the one of 29 February is not carried over.
  EXPECT_TRUE(facts(at("2024-03-01 10:00:00")).plan_titles.empty());
}

TEST_F(FollowUpFacts, TaskFactsFromTheRecord) {
  add_task(1, ", due_date, due_time, priority, status, follower",
           ", '2024-02-29', '14:00', 'high', 'in_progress', 'mother'");
  add_task(2, ", due_time, follower", ", '09:30', 'nobody'");  // a time without a date
  add_task(3, ", due_date, due_time", ", '2024-03-01', '24:00'");
  // Moves are counted as events of kind `moved`. Their stamp is not a real time, so the count
  // cannot depend on when they happened.
  for (int i = 0; i < 2; ++i) exec("INSERT INTO task_event (task_id, at, kind) VALUES (1, 's', 'moved');");
  const std::vector<tasks::Task> list = {tasks::require_task(db.get(), 1), tasks::require_task(db.get(), 2),
                                         tasks::require_task(db.get(), 3)};
  const auto before = facts(at("2024-02-29 12:59:00"), list);  // 13:59 local
  ASSERT_EQ(before.tasks.size(), 3u);
  const auto& one = before.tasks[0];
  EXPECT_EQ(one.title, "Task 1");
  EXPECT_EQ(one.time, "2:00 PM");
  EXPECT_EQ(one.due, "today");
  EXPECT_EQ(one.moved, 2u);
  EXPECT_TRUE(one.high && one.due_today && one.in_progress);
  EXPECT_FALSE(one.time_passed);
  EXPECT_EQ(one.voice, Character::Mother);
  // 13:00 UTC is 14:00 local, the due minute itself, which already counts as passed. One minute
  // earlier it did not.
  EXPECT_TRUE(facts(at("2024-02-29 13:00:00"), list).tasks[0].time_passed);
  EXPECT_EQ(before.tasks[1].time, std::nullopt);
  EXPECT_EQ(before.tasks[1].due, std::nullopt);
  EXPECT_EQ(before.tasks[1].voice, std::nullopt);
  // `24:00` is not a time of day, so no time is named, yet the date beside it is still used.
  EXPECT_EQ(before.tasks[2].time, std::nullopt);
  EXPECT_EQ(before.tasks[2].due, "tomorrow");
  EXPECT_FALSE(before.tasks[2].due_today);
}

// A due time that a spring-forward gap skips is named as the clock shows the task's moment: the gap's end, on the
// next day for a gap that runs across midnight (the rule puts the clock from 23:30 to 00:30 on 10 June 2027).
TEST_F(FollowUpFacts, ADueTimeInAGapIsNamedAsTheGapsEnd) {
  struct Gap {
    // `sent` is the offset in minutes that holds at `now`, before the clock changes. The due
    // moment lies after the change, so this offset alone cannot name it.
    const char* zone; const char* due_time; const char* now; std::int64_t sent; const char* time; const char* due;
  };
  // In New York 02:30 falls in the hour between 2:00 and 3:00 that the clock skips, so the task is
  // named at 3:00 AM. In the second zone 23:45 lies between 23:30 and 00:30, so the name becomes
  // 12:30 AM and the day moves on to tomorrow.
  for (const Gap& g : {Gap{"America/New_York", "02:30", "2027-03-14 06:00:00", -300, "3:00 AM", "today"},
                       Gap{"AAA0BBB-1,J161/23:30,J300/3", "23:45", "2027-06-10 22:00:00", 0, "12:30 AM", "tomorrow"}}) {
    const test_support::ComputerZone zone(g.zone);
    exec("DELETE FROM task;");
    // The due date is cut from the UTC reading. That works because both readings fall on the same
    // date locally: 01:00 in the first row and 22:00 in the second.
    add_task(1, ", due_date, due_time", ", '" + std::string(g.now).substr(0, 10) + "', '" + g.due_time + "'");
    const auto ctx = reminders::Ctx::create(g.now, g.sent);
    const auto one = facts(ctx, {tasks::require_task(db.get(), 1)}).tasks[0];
    EXPECT_EQ(one.time.value_or(""), g.time) << g.zone;
    EXPECT_EQ(one.due.value_or(""), g.due) << g.zone;
    EXPECT_FALSE(one.time_passed) << g.zone;
  }
}

TEST_F(FollowUpFacts, MemoryIsCopiedNotRead) {
  // This memory is never saved, so the values found in the facts can have come only from the
  // argument.
  reminders::Memory memory;
  memory.history.shown = {{1, "x", 5, {coach::Kind::Remind}, Character::Plain}};
  memory.history.not_now = {{1, 99999}};
  memory.dismissals_in_row = 4;
  const auto f = reminders::build_facts(db.get(), at("2024-02-29 10:00:00"), memory, {});
  EXPECT_EQ(f.shown, memory.history.shown);
  EXPECT_EQ(f.not_now, memory.history.not_now);
  EXPECT_EQ(f.dismissals_in_row, 4u);
  // Building the facts does not store the history either, since no such row appears.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key = 'coach_history'"), "0");
}

// The oldest task and the newest completion are read along their indexes, not by a scan of the table.
TEST_F(FollowUpFacts, JournalStampsAreReadAlongIndexes) {
  const auto plan = [this](const std::string& statement) {
    // EXPLAIN QUERY PLAN describes how SQLite would run the statement without running it. Column 3
    // of its rows is the readable detail, which names the index used.
    sql::Statement explain(db.get(), "EXPLAIN QUERY PLAN " + statement);
    std::string all;
    while (explain.step()) all += explain.text(3) + "\n";
    return all;
  };
  // The plan examined is that of the statement written here, so the check speaks for a query
  // elsewhere only while the two have the same shape.
  EXPECT_NE(plan("SELECT MIN(created_at) FROM task").find("task_created"), std::string::npos);
  EXPECT_NE(plan("SELECT e.at FROM task_event e JOIN task t ON t.id = e.task_id WHERE e.kind = 'done' AND "
                 "t.kind <> 'reminder' ORDER BY e.at DESC LIMIT 1")
                .find("task_event_done"),
            std::string::npos);
}

}  // namespace
