// Time slot check-ins on a real tasks database: when a slot is waiting, the pass that asks once, the asked list
// and the extension of a slot that is still going.
#include "tasks/reminders_slots.hpp"

#include <gtest/gtest.h>

#include "support/computer_zone.hpp"
#include "tasks/reminders_facts.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_reminders.hpp"

namespace {

// Checks the time slot check-ins by writing task rows straight into a real database with SQL and
// then calling the reminders functions at chosen moments. Each test passes its own clock reading,
// so nothing depends on when it runs. Most slots run 14:00 to 14:30 on 2024-02-29, and expected
// moments are counted from that end. Reading which slots wait leaves the database as it was, while
// running the pass stores what it asked about, so the order of calls within a test matters.
class SlotCheckIns : public tasks_fixture::TasksDb {
 protected:
  // UTC, offset 0: local and UTC minutes agree.
  reminders::Ctx at(const char* now) {
    auto ctx = reminders::Ctx::create(now, 0);
    ctx.main_person = "boss";
    return ctx;
  }
  // Both strings must start with a comma, or be empty, because they are appended to a fixed list
  // of five columns and five values. They must name the same columns in the same order.
  void task(int id, const std::string& columns, const std::string& values) {
    exec("INSERT INTO task (id, uid, title, created_at, updated_at" + columns + ") VALUES (" + std::to_string(id) +
         ", 'u" + std::to_string(id) + "', 'Task " + std::to_string(id) + "', '2024-01-01 08:00:00', 's'" + values +
         ");");
  }
  // Due 2024-02-29 at 14:00 with a 30-minute box.
  void boxed(int id) { task(id, ", due_date, due_time, timebox_min", ", '2024-02-29', '14:00', 30"); }
  std::vector<std::int64_t> waiting_ids(const char* now) {
    std::vector<std::int64_t> ids;
    for (const auto& t : reminders::slots_waiting(db.get(), at(now))) ids.push_back(t.id);
    return ids;
  }
  // Runs the real pass, so a slot returned here is remembered as asked and a second call in the
  // same test no longer returns it.
  std::vector<std::int64_t> pass_ids(const reminders::Ctx& ctx) {
    std::vector<std::int64_t> ids;
    for (const auto& end : reminders::run_slot_pass(db.get(), ctx)) ids.push_back(end.task_id);
    return ids;
  }
  const std::int64_t end_min = *tasks::stamp_minutes("2024-02-29 14:30:00");
};

TEST_F(SlotCheckIns, WaitingFromTheSlotsEndForOneHour) {
  boxed(1);
  // Both edges belong to the window: 14:30 is the end itself and 15:30 is exactly 60 minutes
  // later, while 14:29 and 15:31 each miss by one minute.
  const struct {
    const char* now;
    bool waiting;
  } cases[] = {{"2024-02-29 14:29:00", false},
               {"2024-02-29 14:30:00", true},
               {"2024-02-29 15:30:00", true},
               {"2024-02-29 15:31:00", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(!waiting_ids(c.now).empty(), c.waiting) << c.now;
    EXPECT_EQ(reminders::slot_check_needed(db.get(), at(c.now)), c.waiting) << c.now;
  }
  // 14:40 lies inside the window, so only the switch can explain the silence.
  auto off = at("2024-02-29 14:40:00");
  off.tasks_enabled = false;
  EXPECT_FALSE(reminders::slot_check_needed(db.get(), off));
  EXPECT_TRUE(reminders::run_slot_pass(db.get(), off).empty());
}

TEST_F(SlotCheckIns, WhatIsNeverASlot) {
  // Each row breaks one condition of a slot and leaves the rest as they would be for a 14:00 to
  // 14:30 one.
  const struct {
    const char* name;
    std::string columns, values;
  } cases[] = {
      {"no box", ", due_date, due_time", ", '2024-02-29', '14:00'"},
      {"no due date", ", due_time, timebox_min", ", '14:00', 30"},
      {"no start", ", due_date, timebox_min", ", '2024-02-29', 30"},
      {"a reminder item", ", kind, due_date, due_time, timebox_min", ", 'reminder', '2024-02-29', '14:00', 30"},
      {"the end check-in off", ", end_checkin, due_date, due_time, timebox_min", ", 0, '2024-02-29', '14:00', 30"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM task;");
    task(1, c.columns, c.values);
    const auto stored = tasks::get_task(db.get(), 1);
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(reminders::slot_end_min(*stored, 0), std::nullopt) << c.name;
    EXPECT_TRUE(waiting_ids("2024-02-29 14:40:00").empty()) << c.name;
  }
  // The box's own start wins over the due time.
  exec("DELETE FROM task;");
  // 14:00 plus 30 minutes gives 14:30. Counting from the due time would end the slot at 09:30.
  task(1, ", due_date, due_time, timebox_start, timebox_min", ", '2024-02-29', '09:00', '14:00', 30");
  EXPECT_EQ(reminders::slot_end_min(*tasks::get_task(db.get(), 1), 0), end_min);
  // One hour east of UTC, 14:30 on the wall clock is 13:30 UTC, hence 60 minutes less. The zone
  // object has to be alive during the call.
  const test_support::ComputerZone east(60);
  EXPECT_EQ(reminders::slot_end_min(*tasks::get_task(db.get(), 1), 60), end_min - 60);
}

// A slot's length is real minutes from its start, across a change: an hour from 01:30 on New York's spring day
// ends at 03:30 on the new clock, ninety minutes from 00:30 on its autumn day at 01:00 the second time.
TEST_F(SlotCheckIns, ASlotLastsItsRealMinutesAcrossAChange) {
  const test_support::ComputerZone zone("America/New_York");
  struct Slot { const char* date; const char* start; int length; const char* end; };
  // Ends are in UTC. In spring 01:30 is 06:30 UTC, plus 60 gives 07:30. In autumn 00:30 is still
  // summer time, 04:30 UTC, plus 90 gives 06:00.
  for (const Slot& s : {Slot{"2027-03-14", "01:30", 60, "2027-03-14 07:30:00"},
                        Slot{"2027-11-07", "00:30", 90, "2027-11-07 06:00:00"}}) {
    exec("DELETE FROM task;");
    task(1, ", due_date, due_time, timebox_min",
         std::string(", '") + s.date + "', '" + s.start + "', " + std::to_string(s.length));
    // The offset passed is the winter one in both rows. In autumn, using it for the start would
    // give 05:30 UTC and an end at 07:00, so the zone's own offset at the start must decide.
    const auto end = reminders::slot_end_min(*tasks::get_task(db.get(), 1), -300);
    ASSERT_TRUE(end) << s.date;
    EXPECT_EQ(tasks::stamp_at(*end), s.end) << s.date;
  }
}

TEST_F(SlotCheckIns, YesterdaysSlotIsStillFoundAfterMidnight) {
  // The slot ends at 23:50 the day before, so 00:20 is 30 minutes after the end and 00:51 is 61.
  task(1, ", due_date, due_time, timebox_min", ", '2024-02-28', '23:20', 30");
  EXPECT_EQ(waiting_ids("2024-02-29 00:20:00"), std::vector<std::int64_t>{1});
  EXPECT_TRUE(waiting_ids("2024-02-29 00:51:00").empty());
}

TEST_F(SlotCheckIns, ASlotIsAskedAboutOnceAndRemembered) {
  task(12, ", due_date, due_time, timebox_min", ", '2024-02-29', '14:00', 30");
  boxed(13);
  exec("UPDATE task SET status = 'done', done_at = 's' WHERE id = 13;");
  EXPECT_EQ(pass_ids(at("2024-02-29 14:35:00")), std::vector<std::int64_t>{12});
  // An entry is the task id, an @ and the slot's end minute, so a slot that gets a new end also
  // gets a new key.
  EXPECT_EQ(reminders::asked_slots(db.get()), std::vector<std::string>{"12@" + std::to_string(end_min)});
  EXPECT_TRUE(pass_ids(at("2024-02-29 14:36:00")).empty());
  EXPECT_FALSE(reminders::slot_check_needed(db.get(), at("2024-02-29 14:36:00")));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key = 'coach_history'"), "0");  // no line recorded
}

TEST_F(SlotCheckIns, QuietHoursKeepTheSlotWaitingUntilTheyEnd) {
  reminders::set_quiet_hours(db.get(), "14:00", "15:00");
  boxed(1);
  const auto quiet = at("2024-02-29 14:40:00");
  EXPECT_TRUE(pass_ids(quiet).empty());
  // A slot held back by quiet hours must not be stored as asked, or the pass at 15:00 would skip
  // it. That pass comes 30 minutes after the end, still within the hour, and shows that the end of
  // the quiet hours is itself no longer quiet.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key = 'slot_checkins'"), "0");
  const auto task = *tasks::get_task(db.get(), 1);
  const auto facts = reminders::build_facts(db.get(), quiet, reminders::Memory{}, {task});
  EXPECT_EQ(reminders::slot_decide(facts, true, task, {}, quiet.now_min, 0), reminders::SlotCode::CoachQuiet);
  EXPECT_EQ(pass_ids(at("2024-02-29 15:00:00")), std::vector<std::int64_t>{1});
}

TEST_F(SlotCheckIns, DecisionCodesInOrder) {
  boxed(1);
  const auto ctx = at("2024-02-29 14:40:00");
  auto task = *tasks::get_task(db.get(), 1);
  const auto facts = reminders::build_facts(db.get(), ctx, reminders::Memory{}, {task});
  const std::string key = reminders::slot_key(1, end_min);
  using reminders::SlotCode;
  // The calls below each change one input of the one that answers Ask, so each code can be traced
  // to a single cause.
  EXPECT_EQ(reminders::slot_decide(facts, false, task, {}, ctx.now_min, 0), SlotCode::Off);
  EXPECT_EQ(reminders::slot_decide(facts, true, task, {}, ctx.now_min, 0), SlotCode::Ask);
  EXPECT_EQ(reminders::slot_decide(facts, true, task, {key}, ctx.now_min, 0), SlotCode::Asked);
  EXPECT_EQ(reminders::slot_decide(facts, true, task, {}, end_min - 1, 0), SlotCode::NoSlotYet);
  EXPECT_EQ(reminders::slot_decide(facts, true, task, {}, end_min + 61, 0), SlotCode::TooLate);
  // Changes only the local copy. The stored row and the facts built earlier still hold the open
  // task.
  task.status = "someday";
  EXPECT_EQ(reminders::slot_decide(facts, true, task, {}, ctx.now_min, 0), SlotCode::NotOpen);
}

TEST_F(SlotCheckIns, AMalformedAskedListReadsEmptyAndItsBadEntriesGoAtTheNextWrite) {
  boxed(1);
  // Four entries: one without an @, one whose end is no number, one that ended ten minutes before
  // this slot, and one about three and a half days old. Reading returns them all; the write made
  // by the pass keeps only the third and adds the new key after it.
  exec("INSERT INTO meta (key, value) VALUES ('slot_checkins', '[\"7\", \"8@abc\", \"9@" +
       std::to_string(end_min - 10) + "\", \"10@" + std::to_string(end_min - 5000) + "\"]');");
  EXPECT_EQ(reminders::asked_slots(db.get()).size(), 4u);
  EXPECT_EQ(pass_ids(at("2024-02-29 14:40:00")), std::vector<std::int64_t>{1});
  EXPECT_EQ(reminders::asked_slots(db.get()),
            (std::vector<std::string>{"9@" + std::to_string(end_min - 10), "1@" + std::to_string(end_min)}));
  // Valid JSON that is not a list also counts as no entries.
  exec("UPDATE meta SET value = '{\"not\": \"a list\"}' WHERE key = 'slot_checkins';");
  EXPECT_TRUE(reminders::asked_slots(db.get()).empty());
}

TEST_F(SlotCheckIns, StillGoingLengthensTheSlotWithinADay) {
  // Began 14:00; 14:50 now: 50 minutes in.
  const auto ctx = at("2024-02-29 14:50:00");
  boxed(1);
  // The new length is the larger of the minutes elapsed and the present box, plus the minutes
  // asked: 50 + 15 = 65.
  EXPECT_EQ(reminders::extend_slot(db.get(), ctx, 1, 15).timebox_min, 65);
  // Starts from the 65 just stored, and the sum is capped at 1440 minutes, one day.
  EXPECT_EQ(reminders::extend_slot(db.get(), ctx, 1, 2000).timebox_min, 1440);
  boxed(2);
  // Only 10 minutes have passed, so the 30-minute box is the base: 30 + 15 = 45.
  EXPECT_EQ(reminders::extend_slot(db.get(), at("2024-02-29 14:10:00"), 2, 15).timebox_min, 45);  // box still longer
  task(3, ", due_date", ", '2024-02-29'");
  boxed(4);
  exec("UPDATE task SET status = 'done', done_at = 's' WHERE id = 4;");
  boxed(5);
  exec("UPDATE task SET status = 'removed', removed_at = 's' WHERE id = 5;");
  EXPECT_EQ(tasks_fixture::failure_of([&] { reminders::extend_slot(db.get(), ctx, 3, 15); }),
            "That task has no time slot.");
  EXPECT_EQ(tasks_fixture::failure_of([&] { reminders::extend_slot(db.get(), ctx, 4, 15); }),
            "That task is done. Reopen it first.");
  EXPECT_EQ(tasks_fixture::failure_of([&] { reminders::extend_slot(db.get(), ctx, 5, 15); }),
            "That task was removed. Restore it first.");
  EXPECT_EQ(tasks_fixture::failure_of([&] { reminders::extend_slot(db.get(), ctx, 99, 15); }),
            "That task no longer exists.");
}

// The card's "still going" answers an ended slot: a second press (another window, a retry) finds the slot running
// again and leaves it, and the next end of the slot is answered afresh.
TEST_F(SlotCheckIns, StillGoingLengthensAnEndedSlotOncePerEnd) {
  boxed(1);
  struct Press {
    const char* now;
    std::int64_t length;
  };
  // The first press makes 50 + 15 = 65, which moves the end to 15:05. The repeat and the press at
  // 15:04 fall before that end and change nothing. At 15:07 the slot has ended again, 67 minutes
  // in, so 67 + 15 = 82.
  for (const Press& press : {Press{"2024-02-29 14:50:00", 65}, Press{"2024-02-29 14:50:00", 65},
                             Press{"2024-02-29 15:04:00", 65}, Press{"2024-02-29 15:07:00", 82}})
    EXPECT_EQ(reminders::still_going(db.get(), at(press.now), 1, 15).timebox_min, press.length) << press.now;
  // One event for each press that lengthened the slot; the two that left it alone record none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE task_id = 1"), "2");
  task(3, ", due_date", ", '2024-02-29'");
  EXPECT_EQ(tasks_fixture::failure_of([&] { reminders::still_going(db.get(), at("2024-02-29 14:50:00"), 3, 15); }),
            "That task has no time slot.");
  boxed(4);
  exec("UPDATE task SET status = 'done', done_at = 's' WHERE id = 4;");
  // At 14:10 the slot would still be running, so the done check has to come before the early
  // return for a running slot.
  EXPECT_EQ(tasks_fixture::failure_of([&] { reminders::still_going(db.get(), at("2024-02-29 14:10:00"), 4, 15); }),
            "That task is done. Reopen it first.");
}

// What an idle tick asks of the database, the due list and the slot look, runs on indexes, not over whole tables.
TEST_F(SlotCheckIns, TheIdleTicksQueriesRunOnIndexes) {
  boxed(1);
  std::vector<std::string> statements;
  sqlite3_trace_v2(
      db.get(), SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* statement, void*) {
        // The expanded text has the bound values written in, so it can be explained later without
        // binding anything. SQLite allocates it, and it must go back through sqlite3_free, which
        // accepts null.
        char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        if (expanded) static_cast<std::vector<std::string>*>(context)->push_back(expanded);
        sqlite3_free(expanded);
        return 0;
      },
      &statements);
  tasks::due_reminders(db.get(), "2024-02-29 12:00:00");
  reminders::slot_check_needed(db.get(), at("2024-02-29 12:00:00"));
  // Tracing must stop before the loop below: its EXPLAIN statements would otherwise be pushed into
  // the vector being iterated.
  sqlite3_trace_v2(db.get(), 0, nullptr, nullptr);
  std::size_t looked_at = 0;
  for (const auto& statement : statements) {
    if (statement.find("FROM reminder") == std::string::npos && statement.find("FROM task") == std::string::npos)
      continue;
    ++looked_at;
    sql::Statement explain(db.get(), "EXPLAIN QUERY PLAN " + statement);
    while (explain.step()) {
      const std::string step = explain.text(3);
      // Column 3 is the plan's detail text. A SCAN with no USING reads the whole table; SEARCH
      // steps and scans over an index pass.
      EXPECT_FALSE(step.rfind("SCAN", 0) == 0 && step.find("USING") == std::string::npos) << statement << "\n" << step;
    }
  }
  // Without this the test would pass even if the trace had caught no matching query.
  EXPECT_GE(looked_at, 2u);
}

}  // namespace
