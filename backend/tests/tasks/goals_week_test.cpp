// The week report: the replay of one task's journal through the week, the counting over a small database of
// tasks, plans and goal edits, the week bounds and their refusals, and the paragraph's sentences.
#include <gtest/gtest.h>

#include "tasks/goals_week.hpp"
#include "support/computer_zone.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using tasks_fixture::failure_of;

// The week of Monday 29 April 2024 at UTC; "now" is the Monday after it.
const goals::WeekBounds kWeek{"2024-04-29 00:00:00", "2024-05-06 00:00:00", "2024-04-29", "2024-05-05"};
// The relative words in the report tests hang on this moment: at offset 0 the week of 29 April is
// "last" and complete, the week of 6 May is "this" and still running, and the week of 22 April is
// "other".
constexpr const char* kNow = "2024-05-06 14:02:30";

// The arguments follow the field order of goals::WeekEv, which is filled by position. The optional
// values stay optional because an entry may have had no value before or after it.
goals::WeekEv change(std::string at, std::string kind, std::string field, std::optional<std::string> from,
                     std::optional<std::string> to) {
  return {std::move(at), std::move(kind), std::move(field), std::move(from), std::move(to)};
}
goals::WeekEv status(std::string at, std::string from, std::string to) {
  return change(std::move(at), to == "done" ? "done" : "status", "status", std::move(from), std::move(to));
}
// The kind "moved" sets a move by hand apart from a repeat's roll, which changes the same field
// under the kind "done". The first can end as Moved, the second clears the finished round. An
// empty `to` means the day was taken away.
goals::WeekEv due(std::string at, std::optional<std::string> from, std::optional<std::string> to) {
  return change(std::move(at), "moved", "due", std::move(from), std::move(to));
}

// Each case gives the task's row as it stands now and its journal. week_facts_with works out from
// both how the task stood around the week, and fate turns those facts into one verdict. A case
// with no changes therefore had the row's values all week.
TEST(WeekReplay, EachRuleDecidesTheTasksFate) {
  using goals::WeekFate;
  // The cases are filled by position, so a new field or another order here has to be carried
  // through the whole table.
  struct Case {
    const char* name;
    std::string status;
    // These are the row's present values, not those of the week. In the cleared-day case both are
    // empty, yet the task counts as StillOpen, because the journal shows it stood on 2 May until
    // the change.
    std::optional<std::string> due, deadline;
    std::string created;
    // An empty list matters too: a row that is "done" with no finish in its journal gives
    // NotCounted here, even though its day, 30 April, lies inside the week.
    std::vector<goals::WeekEv> changes;
    // This decides the outcome when there is no day: the same finish on 1 May counts as Done for
    // an undated top-level task and as NotCounted for an undated sub-task.
    bool subtask;
    WeekFate want;
  } const cases[] = {
      {"due in the week, finished before its day", "done", "2024-05-01", std::nullopt, "2024-04-01 09:00:00",
       {status("2024-04-30 10:00:00", "todo", "done")}, false, WeekFate::Done},
      // The row says 20 May, the journal says it stood on 1 May all week: the move after the week is not seen.
      {"walked back to the week's start, the move after its end unseen", "todo", "2024-05-20", std::nullopt,
       "2024-04-01 09:00:00", {due("2024-05-08 09:00:00", "2024-05-01", "2024-05-20")}, false, WeekFate::StillOpen},
      {"moved to next Monday inside the week", "todo", "2024-05-06", std::nullopt, "2024-04-01 09:00:00",
       {due("2024-05-02 09:00:00", "2024-05-01", "2024-05-06")}, false, WeekFate::Moved},
      {"moved to Friday of the same week", "todo", "2024-05-03", std::nullopt, "2024-04-01 09:00:00",
       {due("2024-05-02 09:00:00", "2024-05-01", "2024-05-03")}, false, WeekFate::StillOpen},
      {"a repeat's roll clears the round it finished", "todo", "2024-05-08", std::nullopt, "2024-03-01 09:00:00",
       {change("2024-05-01 18:00:00", "done", "due", "2024-05-01", "2024-05-08")}, false, WeekFate::NotCounted},
      {"done then reopened inside the week", "todo", "2024-05-01", std::nullopt, "2024-04-01 09:00:00",
       {status("2024-05-01 10:00:00", "todo", "done"), status("2024-05-02 10:00:00", "done", "todo")}, false,
       WeekFate::StillOpen},
      {"done inside the week, reopened after it", "todo", "2024-05-01", std::nullopt, "2024-04-01 09:00:00",
       {status("2024-05-01 10:00:00", "todo", "done"), status("2024-05-07 10:00:00", "done", "todo")}, false,
       WeekFate::Done},
      {"an undated sub-task finished in the week", "done", std::nullopt, std::nullopt, "2024-04-01 09:00:00",
       {status("2024-05-01 10:00:00", "todo", "done")}, true, WeekFate::NotCounted},
      {"an undated top-level task finished in the week", "done", std::nullopt, std::nullopt, "2024-04-01 09:00:00",
       {status("2024-05-01 10:00:00", "todo", "done")}, false, WeekFate::Done},
      {"finished before the week", "done", "2024-04-30", std::nullopt, "2024-04-01 09:00:00", {}, false,
       WeekFate::NotCounted},
      {"removed during the week", "removed", "2024-05-02", std::nullopt, "2024-04-01 09:00:00",
       {status("2024-05-01 10:00:00", "todo", "removed")}, false, WeekFate::Dropped},
      {"put to someday during the week", "someday", "2024-05-02", std::nullopt, "2024-04-01 09:00:00",
       {status("2024-05-01 10:00:00", "todo", "someday")}, false, WeekFate::Dropped},
      {"only a deadline, inside the week", "todo", std::nullopt, "2024-05-03", "2024-04-01 09:00:00", {}, false,
       WeekFate::StillOpen},
      {"its day cleared during the week", "todo", std::nullopt, std::nullopt, "2024-04-01 09:00:00",
       {due("2024-05-01 10:00:00", "2024-05-02", std::nullopt)}, false, WeekFate::StillOpen},
      {"made after the week's end", "todo", "2024-05-01", std::nullopt, "2024-05-07 09:00:00", {}, false,
       WeekFate::NotCounted},
      {"an unreadable day counts as none", "todo", "2024-13-01", std::nullopt, "2024-04-01 09:00:00", {}, false,
       WeekFate::NotCounted},
      {"due next week all along", "todo", "2024-05-07", std::nullopt, "2024-04-01 09:00:00", {}, false,
       WeekFate::NotCounted},
  };
  for (const Case& c : cases) {
    const goals::WeekFacts facts = goals::week_facts_with(c.status, c.due, c.deadline, c.created, c.changes, kWeek);
    // fate takes the week's first moment as a time stamp but its last day as a date. A task moved
    // to 6 May is past 5 May and so Moved, while one moved to 3 May is still inside the week.
    EXPECT_EQ(goals::fate(facts, kWeek.start_stamp, kWeek.week_end, c.subtask), c.want) << c.name;
  }
}

// The cases fix the order of the tests: a stored `began` decides first, then a place in the plan,
// then the creation day. "logged" wins over the plan, and "planned" wins over a creation on the
// finish day.
TEST(WeekReplay, HowADoneTaskBegan) {
  using goals::BeganKind;
  struct Case {
    std::optional<std::string> began;
    bool in_plan;
    // Compared with the 10 handed to every case: 9 is earlier and gives PlannedAhead, 10 and 11
    // give CameUpThatDay. With no creation day the task falls to PlannedAhead.
    std::optional<std::int64_t> created;
    BeganKind want;
  } const cases[] = {
      {"logged", true, 10, BeganKind::LoggedAfterwards}, {std::nullopt, true, 10, BeganKind::PlannedAhead},
      {"planned", false, 10, BeganKind::PlannedAhead},   {std::nullopt, false, 10, BeganKind::CameUpThatDay},
      {std::nullopt, false, 11, BeganKind::CameUpThatDay}, {std::nullopt, false, 9, BeganKind::PlannedAhead},
      {std::nullopt, false, std::nullopt, BeganKind::PlannedAhead},
  };
  for (const Case& c : cases) EXPECT_EQ(goals::began_of(c.began, c.in_plan, c.created, 10), c.want);
}

// Rows go in by plain SQL rather than through the task store, so a test controls each stamp and
// has to write the journal rows it wants the report to find. A task without them is judged by its
// row alone.
class WeekDb : public tasks_fixture::TasksDb {
 protected:
  // Tests fill this with designated initialisers, which must follow the declaration order: `.due`
  // before `.created`, `.parent` before `.goal`. Moving a field here breaks those calls.
  struct Task {
    std::string title = "Task", status = "todo";
    std::optional<std::string> due, deadline, began, done_at;
    // The default lies four weeks before the tested week, so a finished task counts as planned
    // ahead unless the test gives it a creation day of its own.
    std::string created = "2024-04-01 09:00:00";
    std::optional<std::int64_t> parent, category, goal, timebox;
  };
  // Writes the task row and no journal entry. The 14 columns take 13 values, because ?7 fills both
  // created_at and updated_at.
  std::int64_t add(const Task& t) {
    sql::Statement insert(db.get(),
                          "INSERT INTO task (uid, title, status, due_date, deadline_date, began, created_at, "
                          "updated_at, done_at, removed_at, parent_id, category_id, goal_id, timebox_min) VALUES "
                          "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    // The finish and removal stamps are set only for the matching status. A done task without its
    // own done_at takes its creation stamp, and a removed one does the same for removed_at.
    insert.bind_all("u" + std::to_string(++uids), t.title, t.status, t.due, t.deadline, t.began, t.created,
                    t.status == "done" ? t.done_at.value_or(t.created) : std::optional<std::string>(),
                    t.status == "removed" ? std::optional<std::string>(t.created) : std::nullopt, t.parent,
                    t.category, t.goal, t.timebox);
    insert.run();
    // SQLite keeps just the latest row id per connection, so it is read before another insert can
    // replace it.
    return sqlite3_last_insert_rowid(db.get());
  }
  // Both stamp and values are stored as given, and nothing compares them with the task row. The
  // caller has to keep the last `to` in step with the row, since the replay reads the two
  // together.
  void event(std::int64_t task, const std::string& at, const std::string& kind, const std::string& field,
             std::optional<std::string> from, std::optional<std::string> to) {
    sql::Statement insert(db.get(),
                          "INSERT INTO task_event (task_id, at, kind, field, from_value, to_value) VALUES (?1, ?2, "
                          "?3, ?4, ?5, ?6)");
    insert.bind_all(task, at, kind, field, from, to).run();
  }
  // A task finished at `at`, with its journal row.
  std::int64_t done(Task t, const std::string& at) {
    // Status and finish stamp are overwritten whatever the caller put in `t`. The row and the
    // journal get the same moment, so they agree about the day of the finish.
    t.status = "done";
    t.done_at = at;
    const std::int64_t id = add(t);
    event(id, at, "done", "status", "todo", "done");
    return id;
  }
  std::int64_t category(const std::string& name, const std::string& colour) {
    exec("INSERT INTO category (name, colour) VALUES ('" + name + "', '" + colour + "')");
    return sqlite3_last_insert_rowid(db.get());
  }
  // The insert leaves the status out, and the goal test reads it back as "active". The uid is what
  // goal edits in the journal refer to, while tasks hold the returned row id.
  std::int64_t goal(const std::string& uid, const std::string& name) {
    exec("INSERT INTO goal_tag (uid, name, colour, created_at, updated_at) VALUES ('" + uid + "', '" + name +
         "', 'teal', '2024-03-01 09:00:00', '2024-03-01 09:00:00')");
    return sqlite3_last_insert_rowid(db.get());
  }
  // Any day of the wanted week will do, as the report finds the Monday itself. The offset is in
  // minutes east of UTC, and the clock stays at kNow.
  goals::WeekReport report(const std::string& day = "2024-05-02", std::int64_t offset = 0) {
    return goals::report_week(db.get(), day, offset, kNow);
  }
  // Raised before each use, so the first task is "u1". While the table starts empty and tasks come
  // only through add, the number matches the row id.
  int uids = 0;
};

// Eight tasks go in and five count as finished: the two of Friday, the logged one, the repeat's
// copy and the dated sub-task. The series' task makes the sixth scheduled one, and the parent, due
// on 10 May, lies outside the week.
TEST_F(WeekDb, CountsHowFinishedTasksBeganAndWhere) {
  const std::int64_t work = category("Work", "blue"), home = category("Home", "rose");
  // Made and finished on Friday, outside the plan; the same, listed among Friday's plan tops.
  done({.created = "2024-05-03 08:00:00", .category = work}, "2024-05-03 17:00:00");
  const std::int64_t topped = done({.created = "2024-05-03 08:00:00", .category = work}, "2024-05-03 18:00:00");
  // The plan row is for 3 May, the day the task was finished. That alone moves it from "came up
  // that day" to "planned ahead", since the task before it has the same creation and finish days.
  exec("INSERT INTO plan (kind, starts_on, top2, created_at, updated_at) VALUES ('day', '2024-05-03', " +
       std::to_string(topped) + ", 'x', 'x')");
  // Logged as already done on Tuesday, with a time block.
  done({.began = "logged", .created = "2024-04-30 12:00:00", .category = home, .timebox = 45}, "2024-04-30 12:00:00");
  // A daily repeat: the series' task is old; the finished copy made on Tuesday takes the series' creation day.
  const std::int64_t series = add({.due = "2024-05-01", .created = "2024-02-01 09:00:00"});
  event(series, "2024-04-30 19:00:00", "done", "due", "2024-04-30", "2024-05-01");
  const std::int64_t copy = done({.due = "2024-04-30", .created = "2024-04-30 19:00:00", .timebox = 30},
                                 "2024-04-30 19:00:00");
  // The copy was made and finished in the same second, which by itself would read as coming up
  // that day. This entry leads to the series by uid, and the series dates from 1 February.
  // Building the uid from the row id relies on the two counting in step.
  event(copy, "2024-04-30 19:00:00", "created", "repeat_of", std::nullopt, "u" + std::to_string(series));
  // An undated sub-task of a Work task: not counted; a dated one takes its parent's category.
  const std::int64_t parent = add({.due = "2024-05-10", .category = work});
  done({.parent = parent}, "2024-05-01 10:00:00");
  // Its own category is empty, so it reaches Work's count through its parent. Its default creation
  // on 1 April makes it planned ahead.
  done({.due = "2024-05-01", .parent = parent}, "2024-05-01 11:00:00");

  const goals::WeekReport r = report();
  EXPECT_EQ(r.week_start, "2024-04-29");
  EXPECT_EQ(r.week_end, "2024-05-05");
  EXPECT_EQ(r.relative, "last");
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.done, 5);
  EXPECT_EQ(r.scheduled, 6);  // the series' task stands on Wednesday after its roll: still open
  EXPECT_EQ(r.still_open, 1);
  EXPECT_EQ(r.came_up_that_day, 1);
  EXPECT_EQ(r.planned_ahead, 3);  // the plan's top, the repeat's copy, the dated sub-task
  EXPECT_EQ(r.logged_afterwards, 1);
  // Every finished task falls under exactly one of the three beginnings, so they must add up: 3 +
  // 1 + 1 = 5.
  EXPECT_EQ(r.planned_ahead + r.came_up_that_day + r.logged_afterwards, r.done);
  // Work's 3 are the two Friday tasks and the dated sub-task. The entry without a name is the
  // repeat's copy, as neither it nor its series has a category.
  const std::vector<planning::CategoryCount> categories{
      {"Work", "blue", 3}, {"Home", "rose", 1}, {std::nullopt, std::nullopt, 1}};
  EXPECT_EQ(r.by_category, categories);
  // The logged task's 45 minutes and the copy's 30. Finished tasks without a time block add
  // nothing here and are left out of the count of 2 below.
  EXPECT_EQ(r.planned_minutes, 75);
  EXPECT_EQ(r.finished_with_time_block, 2);
  std::vector<std::int64_t> per_day;
  for (const auto& day : r.done_by_day) per_day.push_back(day.count);
  // Monday comes first: Tuesday has the logged task and the copy, Wednesday the dated sub-task,
  // Friday the two made that day.
  EXPECT_EQ(per_day, (std::vector<std::int64_t>{0, 2, 1, 0, 2, 0, 0}));
  // Tuesday and Friday tie at 2. This field holds one day and takes the earlier, while the
  // paragraph names both.
  EXPECT_EQ(r.busiest_day, (goals::DayCount{"2024-04-30", "Tuesday", 2}));
  EXPECT_EQ(r.paragraph,
            "You scheduled 6 tasks last week and finished 5. None moved to another week and none were dropped. One "
            "was still open when the week ended. Of the 5, 3 were planned ahead, 1 came up that day and 1 was logged "
            "afterwards. Tuesday and Friday had the most finished tasks, 2 each. Work had the most of any category, "
            "3.");
}

// The task rows show the goals as they are now, after the week. Edits dated later have to be
// walked back before a task is counted for a goal.
TEST_F(WeekDb, AGoalCountsByWhatTheTaskHadWhenTheWeekEnded) {
  const std::int64_t before = goal("ga", "Garden"), after = goal("gb", "Book");
  const std::int64_t moved = done({.goal = after}, "2024-05-01 10:00:00");
  // Goal edits store the goal's uid. This earlier edit and the one on 8 May put the task in Garden
  // when the week ended, although its row now says Book.
  event(moved, "2024-04-10 09:00:00", "edited", "goal", std::nullopt, "ga");
  event(moved, "2024-05-08 09:00:00", "edited", "goal", "ga", "gb");
  // Joined the goal only after the week: no goal then.
  const std::int64_t late = done({.goal = before}, "2024-05-02 10:00:00");
  event(late, "2024-05-07 09:00:00", "edited", "goal", std::nullopt, "ga");
  // No edits: the row's goal; a sub-task never moves a goal.
  done({.goal = before}, "2024-05-02 11:00:00");
  const std::int64_t parent = add({.goal = before});
  done({.due = "2024-05-01", .parent = parent, .goal = before}, "2024-05-02 12:00:00");

  const goals::WeekReport r = report();
  // Book gets no entry: the one task in it today still belonged to Garden at the week's end.
  ASSERT_EQ(r.goals.size(), 1u);
  // The last three figures are done this week, done and total. The total of 3 is the moved task,
  // the unedited one and the open parent. The late joiner and the sub-task are left out, though
  // both rows carry Garden's id.
  EXPECT_EQ(r.goals[0], (goals::GoalForward{before, "Garden", "teal", "active", 2, 2, 3}));
  const auto json = goals::week_report_to_json(r);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The comparison covers the order of the keys as well as their names, so adding or moving a
  // field in the JSON has to be matched here.
  EXPECT_EQ(keys, (std::vector<std::string>{"weekStart", "weekEnd", "complete", "relative", "scheduled", "done",
                                            "movedToNextWeek", "dropped", "stillOpen", "plannedAhead",
                                            "cameUpThatDay", "loggedAfterwards", "byCategory", "goals",
                                            "plannedMinutes", "finishedWithTimeBlock", "doneByDay", "busiestDay",
                                            "paragraph"}));
  EXPECT_EQ(json["goals"][0].dump(),
            R"({"id":)" + std::to_string(before) +
                R"(,"name":"Garden","colour":"teal","status":"active","doneThisWeek":2,"done":2,"total":3})");
}

// A task finished near midnight on the far side of a daylight change counts on the day the clock showed then,
// though the report is asked with today's offset.
TEST_F(WeekDb, AWeekAcrossADaylightChangeCountsEachDayByItsOwnOffset) {
  // In both cases today's offset would give the wrong day. 04:30 UTC is 23:30 on Saturday at -300
  // but 00:30 on Sunday at -240. 13:15 UTC is 00:15 on Sunday at +660 but 23:45 on Saturday at
  // +630.
  struct Case {
    const char* zone;
    const char* week;
    const char* now;
    std::int64_t offset_now;
    const char* done_at;
    std::size_t weekday;  // Monday 0
  } const cases[] = {
      // 23:30 EST on Saturday 13 March, hours before the clocks went forward; asked in EDT.
      {"America/New_York", "2027-03-08", "2027-03-20 12:00:00", -240, "2027-03-14 04:30:00", 5},
      // 00:15 at +11:00 on Sunday 4 April, before the half-hour change back; asked at +10:30.
      {"Australia/Lord_Howe", "2027-03-29", "2027-04-20 02:00:00", 630, "2027-04-03 13:15:00", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    // Each pass starts without tasks, so the single finished task it expects is its own.
    exec("DELETE FROM task_event; DELETE FROM task");
    done({}, c.done_at);
    // Named so that it lives until the end of the pass. The zone has to be in force while
    // report_week runs, because the offset passed in describes only the present.
    const test_support::ComputerZone zone(c.zone);
    const goals::WeekReport r = goals::report_week(db.get(), c.week, c.offset_now, c.now);
    ASSERT_EQ(r.done, 1);
    ASSERT_EQ(r.done_by_day.size(), 7u);
    // All seven days are checked, so a finish on the neighbouring day shows up as two wrong
    // counts, not just a missing one.
    for (std::size_t day = 0; day < 7; ++day) EXPECT_EQ(r.done_by_day[day].count, day == c.weekday ? 1 : 0) << day;
  }
}

TEST_F(WeekDb, WeekBoundsOffsetsAndRefusals) {
  // Finished at 23:30 UTC on Sunday: already Monday two hours east, still Sunday three hours west.
  done({}, "2024-05-05 23:30:00");
  // Held in an optional so that the zone can be swapped and then dropped within one test. Each
  // zone matches the offset given to the report: 120 minutes makes the finish 01:30 on Monday,
  // -180 makes it 20:30 on Sunday.
  std::optional<test_support::ComputerZone> zone(std::in_place, 120);
  const goals::WeekReport ahead = report("2024-05-05", 120);
  EXPECT_EQ(ahead.done, 0);
  zone.emplace(-180);
  EXPECT_EQ(report("2024-05-05", -180).done, 1);
  zone.reset();
  // Blanks and a line break around the day are accepted, and Thursday leads back to Monday 29
  // April.
  const goals::WeekReport thursday = report("  2024-05-02\n");
  EXPECT_EQ(thursday.week_start, "2024-04-29");
  // Comparing the whole JSON shows that the chosen day picks the week and leaves no other trace in
  // the report.
  EXPECT_EQ(goals::week_report_to_json(thursday), goals::week_report_to_json(report("2024-04-29")));
  EXPECT_EQ(report("2024-05-08").relative, "this");
  EXPECT_FALSE(report("2024-05-08").complete);
  EXPECT_EQ(report("2024-04-22").relative, "other");
  // 960 minutes, 16 hours, is the last offset accepted in either direction, and 961 is refused.
  // The given day is already a local date, so even these offsets do not shift its week.
  EXPECT_EQ(report("2024-05-02", 960).week_start, "2024-04-29");
  EXPECT_EQ(report("2024-05-02", -960).week_start, "2024-04-29");
  for (const std::int64_t offset : {961, -961}) {
    EXPECT_EQ(failure_of([&] { report("2024-05-02", offset); }), "The computer's time zone was not understood.");
  }
  EXPECT_EQ(failure_of([&] { report("2024-02-30"); }), "That date is not a real date.");
  // The clock reading is checked as well as the day: hour 25 fails with its own message although
  // the asked day is valid.
  EXPECT_EQ(failure_of([&] { goals::report_week(db.get(), "2024-05-02", 0, "2024-05-06 25:00:00"); }),
            "The computer's clock reading was not understood.");
}

// Both ends of a week are written with four-digit years: the first and last whole weeks of 0001 to 9999 answer,
// a day whose week reaches past either end is refused as a day that cannot be read.
TEST_F(WeekDb, AWeekMustLieWithinTheFourDigitYears) {
  struct Answered { const char* day; const char* start; const char* end; };
  // 1 January 0001 is a Monday, so that week is the first whole one. At the other end, the week
  // starting on Monday 27 December 9999 would finish in the year 10000, which makes Sunday the
  // 26th the last day answered.
  for (const Answered& a : {Answered{"0001-01-01", "0001-01-01", "0001-01-07"},
                            Answered{"0001-01-07", "0001-01-01", "0001-01-07"},
                            Answered{"9999-12-26", "9999-12-20", "9999-12-26"}}) {
    const goals::WeekReport week = report(a.day);
    EXPECT_EQ(week.week_start, a.start) << a.day;
    EXPECT_EQ(week.week_end, a.end) << a.day;
  }
  for (const char* day : {"0000-01-01", "0000-12-31", "9999-12-27", "9999-12-31"}) {
    EXPECT_EQ(failure_of([&] { report(day); }), "That date is not a real date.") << day;
  }
}

// The store has no tasks here. The final argument of week_reports asks for the week before as
// well, and without it `previous` stays empty.
TEST_F(WeekDb, AnEmptyWeekAndTheComparedWeekBefore) {
  const goals::WeekReports alone = goals::week_reports(db.get(), "2024-05-09", 0, kNow, false);
  EXPECT_FALSE(alone.previous);
  EXPECT_EQ(goals::week_reports_to_json(alone)["previous"], nullptr);
  const goals::WeekReport& empty = alone.week;
  EXPECT_EQ(empty.scheduled + empty.done, 0);
  // An empty week still lists its seven days with zero counts, so a reader can index them. Only
  // the busiest day is absent.
  EXPECT_EQ(empty.done_by_day.size(), 7u);
  EXPECT_EQ(empty.done_by_day[6], (goals::DayCount{"2024-05-12", "Sunday", 0}));
  EXPECT_FALSE(empty.busiest_day);
  EXPECT_TRUE(empty.by_category.empty() && empty.goals.empty());
  EXPECT_EQ(empty.paragraph, "No task had a day this week, and none was finished.");
  const goals::WeekReports both = goals::week_reports(db.get(), "2024-05-09", 0, kNow, true);
  ASSERT_TRUE(both.previous);
  EXPECT_EQ(both.previous->week_start, "2024-04-29");
  // The week before is described against the clock, not against the week that was asked for.
  EXPECT_EQ(both.previous->relative, "last");
}

// The defaults describe a running week in which nothing happened, so a case names just the figures
// it needs. The figures are not checked against each other: one case has 2 finished tasks and a
// category count of 5.
struct Figures {
  std::string relative = "this";
  bool complete = false;
  std::int64_t scheduled = 0, done = 0, moved = 0, dropped = 0, open = 0, planned = 0, came_up = 0, logged = 0;
  // Monday first. Days left out of a case's braces are zero, so {0, 2, 0, 2} means Tuesday and
  // Thursday.
  std::array<std::int64_t, 7> days{};
  std::vector<planning::CategoryCount> categories;
  // The wording uses it when `relative` is "other": "2024-12-30" becomes "the week of Mon 30
  // December", and text that is no date falls back to "that week".
  std::string week_start = "2024-05-06";
};

// Sets what the paragraph is tested on and leaves busiest_day empty. The sentence about days must
// therefore come from done_by_day, whose dates are blank here and whose names are real.
goals::WeekReport report_of(const Figures& f) {
  goals::WeekReport r;
  r.relative = f.relative;
  r.complete = f.complete;
  r.week_start = f.week_start;
  r.scheduled = f.scheduled, r.done = f.done, r.moved_to_next_week = f.moved, r.dropped = f.dropped;
  r.still_open = f.open, r.planned_ahead = f.planned, r.came_up_that_day = f.came_up, r.logged_afterwards = f.logged;
  const char* names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  for (std::size_t i = 0; i < 7; ++i) r.done_by_day.push_back({"", names[i], f.days[i]});
  r.by_category = f.categories;
  return r;
}

// The table also fixes when a sentence is left out. One or two leading days are named, but three
// at {2, 2, 2} are not, nor are {1, 1}. A category needs a sole lead above 1, so 2 against 2 gives
// none. With every task finished, the moved and dropped sentence goes too.
TEST(WeekParagraph, FiguresToWords) {
  struct Case {
    Figures figures;
    std::string want;
  } const cases[] = {
      {{}, "No task had a day this week, and none was finished."},
      {{.scheduled = 1, .open = 1},
       "You scheduled 1 task this week, and it was not finished. None moved to next week and none were dropped. One "
       "is still open."},
      {{.relative = "last", .complete = true, .scheduled = 1, .open = 1},
       "You scheduled 1 task last week, and it was not finished. None moved to another week and none were dropped. "
       "One was still open when the week ended."},
      {{.scheduled = 1, .done = 1, .came_up = 1}, "You scheduled 1 task this week and finished it. It came up that day."},
      {{.scheduled = 1, .done = 1, .logged = 1, .days = {0, 0, 0, 0, 0, 0, 1}},
       "You scheduled 1 task this week and finished it. It was logged afterwards."},
      {{.scheduled = 1, .done = 1, .planned = 1}, "You scheduled 1 task this week and finished it. It was planned ahead."},
      {{.scheduled = 12, .done = 12, .planned = 12, .days = {1, 1, 1, 1, 1, 1, 6}},
       "You scheduled 12 tasks this week and finished all of them. All 12 were planned ahead. Sunday had the most "
       "finished tasks, 6."},
      {{.scheduled = 13, .moved = 11, .dropped = 1, .open = 1},
       "You scheduled 13 tasks this week, and none were finished. 11 moved to next week and one was dropped. One is "
       "still open."},
      {{.scheduled = 2, .done = 2, .planned = 2, .days = {1, 1}}, "You scheduled 2 tasks this week and finished all "
                                                                 "of them. Both were planned ahead."},
      {{.scheduled = 4, .done = 4, .came_up = 4, .days = {0, 2, 0, 2}},
       "You scheduled 4 tasks this week and finished all of them. All 4 came up that day. Tuesday and Thursday had "
       "the most finished tasks, 2 each."},
      {{.scheduled = 3, .done = 3, .planned = 1, .came_up = 1, .logged = 1, .days = {1, 1, 1}},
       "You scheduled 3 tasks this week and finished all of them. Of the 3, 1 was planned ahead, 1 came up that day "
       "and 1 was logged afterwards."},
      {{.scheduled = 6, .done = 6, .planned = 6, .days = {2, 2, 2}},
       "You scheduled 6 tasks this week and finished all of them. All 6 were planned ahead."},
      {{.scheduled = 6, .done = 6, .planned = 6, .days = {3, 0, 0, 3}},
       "You scheduled 6 tasks this week and finished all of them. All 6 were planned ahead. Monday and Thursday had "
       "the most finished tasks, 3 each."},
      // The worked example.
      {{.scheduled = 5, .done = 3, .moved = 1, .open = 1, .planned = 2, .came_up = 1, .days = {0, 2, 1},
        .categories = {{"Work", "blue", 2}, {"Home", "rose", 1}}},
       "You scheduled 5 tasks this week and finished 3. One moved to next week and none were dropped. One is still "
       "open. Of the 3, 2 were planned ahead and 1 came up that day. Tuesday had the most finished tasks, 2. Work "
       "had the most of any category, 2."},
      {{.scheduled = 4, .done = 4, .logged = 4, .days = {4},
        .categories = {{"Work", "blue", 2}, {"Home", "rose", 2}}},
       "You scheduled 4 tasks this week and finished all of them. All 4 were logged afterwards. Monday had the most "
       "finished tasks, 4."},
      // The bucket without a category takes no part, even when it leads.
      {{.scheduled = 2, .done = 2, .planned = 2, .days = {1, 1},
        .categories = {{std::nullopt, std::nullopt, 5}, {"Home", "rose", 2}}},
       "You scheduled 2 tasks this week and finished all of them. Both were planned ahead. Home had the most of any "
       "category, 2."},
      {{.scheduled = 2, .done = 2, .planned = 2, .days = {1, 1}, .categories = {{"Home", "rose", 1}}},
       "You scheduled 2 tasks this week and finished all of them. Both were planned ahead."},
      {{.relative = "other", .complete = true, .scheduled = 3, .dropped = 3, .week_start = "2024-12-30"},
       "You scheduled 3 tasks in the week of Mon 30 December, and none were finished. None moved to another week and "
       "three were dropped."},
      {{.relative = "other", .scheduled = 2, .done = 1, .open = 1, .planned = 1, .week_start = "nonsense"},
       "You scheduled 2 tasks in that week and finished 1. None moved to another week and none were dropped. One is "
       "still open. It was planned ahead."},
  };
  for (const Case& c : cases) EXPECT_EQ(goals::week_paragraph(report_of(c.figures)), c.want);
  // Counts up to ten are spelled out and 11 onwards stay as digits, with zero read as "none". That
  // is why one case says "11 moved to next week and one was dropped". cap raises the first letter
  // for the start of a sentence.
  EXPECT_EQ(goals::word(0), "none");
  EXPECT_EQ(goals::word(10), "ten");
  EXPECT_EQ(goals::word(11), "11");
  EXPECT_EQ(goals::cap(goals::word(0)), "None");
}

}  // namespace
