/*
 * Exercises task creation from the incoming record to the stored rows: the order of the checks,
 * the defaults, the journal, the reminder rows and the JSON form of the record. The database tests
 * start from a record holding just a title, change a few fields and create it at the fixed clock
 * kNow, then read the result from the returned task or straight from the tables. The last test
 * needs no database and covers only reading and writing the record as JSON.
 */
#include "tasks/tasks_create.hpp"

#include <gtest/gtest.h>

#include "support/computer_zone.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using tasks::NewTask;
using tasks_fixture::failure_of;
using tasks_fixture::kNow;

// Leaves the other fields at their defaults, so a test states only what it is about.
NewTask titled(std::string title) {
  NewTask r;
  r.title = std::move(title);
  return r;
}

class TaskCreation : public tasks_fixture::TasksDb {
 protected:
  // The base set-up runs first because exec needs the open database. The tests rely on these ids:
  // categories 1 and 2 exist, goal 1 is finished and goal 2 is active, while ids such as 7, 9 and
  // 99 stand for things that do not exist.
  void SetUp() override {
    TasksDb::SetUp();
    exec("INSERT INTO category (id, name) VALUES (1, 'Home'), (2, 'Work');"
         "INSERT INTO goal_tag (id, uid, name, status, created_at, updated_at, finished_at) VALUES "
         "(1, 'goal-1', 'Garden', 'done', 's', 's', 's'), (2, 'goal-2', 'Move', 'active', 's', 's', NULL);");
  }
  // The offset is in minutes east of UTC. The flag says whether a task without a reminder choice
  // may get the default one at its start time.
  tasks::Task create(const NewTask& r, std::int64_t offset = 0, bool remind = true) {
    return tasks::create_task_with(db.get(), r, kNow, offset, remind);
  }
  // Joins the row counts of four tables into one string, so a single comparison shows whether rows
  // were added or lost. A changed value inside an existing row does not show here.
  std::string file_state() {
    return scalar("SELECT (SELECT COUNT(*) FROM task) || '/' || (SELECT COUNT(*) FROM task_event) || '/' || "
                  "(SELECT COUNT(*) FROM reminder) || '/' || (SELECT COUNT(*) FROM repeat_rule)");
  }
};

// Many rows carry two mistakes, the second being one that a later check would refuse, so the
// expected message proves which check comes first. For example, notes that are too long come with
// the unknown source "x", and the message is about the notes. When a check is moved, the rows
// around it show the change.
TEST_F(TaskCreation, RefusalsInCheckOrderWriteNothing) {
  const auto parent = create(titled("Parent"));
  const auto done = create(titled("Done parent"));
  // Set directly in the table, as the test needs a finished parent and not the path that finishes
  // it.
  exec("UPDATE task SET status = 'done', done_at = 's' WHERE id = " + std::to_string(done.id));
  const std::string before = file_state();

  tasks::Repeat daily;
  daily.kind = "daily";
  struct Row { std::function<void(NewTask&)> change; std::int64_t offset; const char* want; };
  // The first two rows share a title of control characters and spaces, which counts as empty. With
  // offset 961 the time zone is refused before the title is looked at; with offset 0 the title is.
  const Row rows[] = {
      {[](NewTask& r) { r.title = "\x01 \x7f "; }, 961, "The computer's time zone was not understood."},
      {[](NewTask& r) { r.title = "\x01 \x7f "; }, 0, "A task needs a title."},
      {[](NewTask& r) { r.title = std::string(121, 'a'); }, 0, "A task title can be up to 120 characters."},
      {[](NewTask& r) { r.notes = std::string(20001, 'n'); r.source = "x"; }, 0, "That is too long to keep with one task."},
      {[](NewTask& r) { r.source = "Typed"; r.status = "done"; }, 0, "That task source is not one the app knows."},
      {[](NewTask& r) { r.status = "done"; r.priority = "High"; }, 0, "That status is not one the app knows."},
      {[](NewTask& r) { r.priority = "High"; r.due_date = "x"; }, 0, "Priority is High, Medium or Low."},
      {[](NewTask& r) { r.due_time = "09:00"; r.deadline_time = "x"; }, 0, "A time needs a date."},
      {[](NewTask& r) { r.timebox_min = 0; }, 0, "A time box is between 1 minute and 24 hours."},
      {[](NewTask& r) { r.deadline_time = "10:00"; r.kind = "event"; }, 0, "A deadline time needs a date."},
      {[](NewTask& r) { r.kind = "event"; }, 0, "That kind of entry is not one the app knows."},
      {[](NewTask& r) { r.kind = "reminder"; r.due_date = "2024-05-07"; r.due_time = "08:00"; r.reminder = "none"; },
       0, "A reminder always goes off at its time."},
      {[](NewTask& r) { r.kind = "reminder"; r.due_date = "2024-05-07"; }, 0, "A reminder needs a day and a time."},
      {[](NewTask& r) { r.reminder_base = "deadline"; }, 0, "There is no deadline to count from."},
      {[&](NewTask& r) { r.deadline_date = "2024-06-01"; r.repeat = daily; }, 0,
       "A repeating task cannot have a deadline."},
      {[](NewTask& r) { r.reminder = "1_hour_before"; }, 0, "A reminder needs a date."},
      {[](NewTask& r) { r.reminder = "soon"; }, 0, "That reminder choice is not one the app knows."},
      {[](NewTask& r) { r.category_id = 9; r.parent_id = 99; }, 0, "That category no longer exists."},
      {[](NewTask& r) { r.parent_id = 99; }, 0, "That task no longer exists."},
      {[&](NewTask& r) { r.parent_id = done.id; }, 0, "That task is done. Reopen it to add a sub-task."},
      {[&](NewTask& r) { r.parent_id = parent.id; r.repeat = daily; r.goal_id = 7; }, 0,
       "A sub-task cannot repeat. Make it a task of its own."},
      {[&](NewTask& r) { r.parent_id = parent.id; r.goal_id = 7; }, 0, "A sub-task takes its goal from its task."},
      {[&](NewTask& r) { r.parent_id = parent.id; r.notes = "x"; }, 0,
       "A sub-task cannot have notes of its own. Put them on its task."},
      {[&](NewTask& r) { r.parent_id = parent.id; r.category_id = 1; }, 0,
       "A sub-task takes its category from its task."},
      {[&](NewTask& r) { r.goal_id = 7; r.repeat = daily; }, 0, "That goal no longer exists."},
      {[&](NewTask& r) { r.goal_id = 2; r.repeat = daily; }, 0,
       "A repeating task never finishes, so it cannot join a goal."},
      {[&](NewTask& r) { r.repeat = daily; }, 0, "A repeating task needs a first date."},
      {[&](NewTask& r) { r.repeat = daily; r.repeat->every = 0; r.due_date = "2024-05-07"; }, 0,
       "That repeat is not one the app knows."},
  };
  for (const Row& row : rows) {
    // A fresh record for each row keeps one row's mistakes out of the next.
    NewTask r = titled("Task");
    row.change(r);
    EXPECT_EQ(failure_of([&] { create(r, row.offset); }), row.want);
  }
  // Compared once after all the rows, so a row written by any refused creation would show up here.
  EXPECT_EQ(file_state(), before);
  // The clock reading must have a space, not a T, between date and time.
  EXPECT_EQ(failure_of([&] { tasks::create_task_with(db.get(), titled("x"), "2024-05-06T14:02:30", 0, true); }),
            "The computer's clock reading was not understood.");
}

TEST_F(TaskCreation, DefaultsOrderAndJournal) {
  // The title, source and priority are trimmed; the notes keep their outer spaces.
  NewTask spoken = titled("  Call Ana  ");
  spoken.source = " spoken ";
  spoken.priority = " high ";
  spoken.notes = "  keep as given ";
  const auto first = create(spoken);
  EXPECT_EQ(first.title, "Call Ana");
  EXPECT_EQ(first.source, "spoken");
  EXPECT_EQ(first.status, "todo");
  EXPECT_EQ(first.priority, "high");
  EXPECT_EQ(first.notes, "  keep as given ");
  EXPECT_EQ(first.sort, 1);
  EXPECT_EQ(first.uid.size(), 32u);
  EXPECT_EQ(first.created_at, kNow);

  // Removing the first task before creating the second shows that its sort number is not handed
  // out again.
  exec("UPDATE task SET status = 'removed', removed_at = 's' WHERE id = " + std::to_string(first.id));
  NewTask by_assistant = titled("Second");
  by_assistant.source = "assistant";
  by_assistant.goal_id = 1;  // a finished goal: joining reopens it
  const auto second = create(by_assistant);
  EXPECT_EQ(second.sort, 2);  // removed siblings count
  ASSERT_TRUE(second.goal_reopened);
  EXPECT_EQ(second.goal_reopened->id, 1);
  EXPECT_EQ(scalar("SELECT status FROM goal_tag WHERE id = 1"), "active");
  // Joining a goal at creation writes two events in this order: the creation, with the source as
  // its value, and then an edit of the goal, which records the goal's uid and not its row id. The
  // actor of both follows the source "assistant".
  EXPECT_EQ(column("SELECT kind || '/' || COALESCE(field, '') || '/' || COALESCE(to_value, '') || '/' || actor FROM "
                   "task_event WHERE task_id = " + std::to_string(second.id) + " ORDER BY id"),
            (std::vector<std::string>{"created//assistant/assistant", "edited/goal/goal-1/assistant"}));
  EXPECT_EQ(second.goal_scope, "added");

  NewTask sub = titled("Child");
  sub.parent_id = second.id;
  // Blank notes count as none, so they pass here although a sub-task with notes "x" is refused.
  sub.notes = "   ";
  // The category is given to the parent after its creation and before the child's, so the 2 read
  // below can only have been taken from the parent when the child was made.
  exec("UPDATE task SET category_id = 2 WHERE id = " + std::to_string(second.id));
  const auto child = create(sub);
  EXPECT_EQ(scalar("SELECT category_id FROM task WHERE id = " + std::to_string(child.id)), "2");
  // Sort numbers are counted among the children of one parent, so the child gets 1 although two
  // top-level tasks came before it.
  EXPECT_EQ(child.sort, 1);
  NewTask grandchild = titled("Grandchild");
  grandchild.parent_id = child.id;
  EXPECT_EQ(failure_of([&] { create(grandchild); }), "A sub-task cannot have sub-tasks of its own.");
}

TEST_F(TaskCreation, ReminderRowsFollowTheChoiceAndTheBase) {
  struct Row {
    std::optional<std::string> due_date, due_time, deadline_date, deadline_time, reminder, base;
    bool remind_flag;
    std::int64_t offset;
    std::vector<std::string> rows;  // fire_at/offset/base
  };
  // Rows are filled by position in the order of the fields above. In the row with offset 120,
  // 09:00 local is 07:00 UTC, and ten minutes earlier gives 06:50:00. The day_before row has no
  // time of day and counts from 09:00, so 1440 minutes back is 09:00 the day before. With only a
  // deadline and no base given, the moment comes from the deadline but the stored base is still
  // "start".
  const Row rows[] = {
      // The default at-time reminder only for a moment still ahead.
      {"2024-05-06", "15:00", {}, {}, {}, {}, true, 0, {"2024-05-06 15:00:00/0/start"}},
      {"2024-05-06", "14:00", {}, {}, {}, {}, true, 0, {}},
      {"2024-05-06", {}, {}, {}, {}, {}, true, 0, {}},
      {"2024-05-06", "15:00", {}, {}, {}, {}, false, 0, {}},
      {"2024-05-06", "15:00", {}, {}, "", {}, true, 0, {}},
      {"2024-05-06", "15:00", {}, {}, "none", {}, true, 0, {}},
      // A given choice is written even for a moment gone by; local times count with the offset.
      {"2024-05-06", "09:00", {}, {}, "10_min_before", {}, true, 120, {"2024-05-06 06:50:00/10/start"}},
      {{}, {}, "2024-05-08", "17:00", "1_hour_before", "deadline", true, 0, {"2024-05-08 16:00:00/60/deadline"}},
      {{}, {}, "2024-05-08", "17:00", "1_hour_before", {}, true, 0, {"2024-05-08 16:00:00/60/start"}},
      {"2024-05-07", {}, {}, {}, "day_before", {}, true, 0, {"2024-05-06 09:00:00/1440/start"}},
  };
  int n = 0;
  for (const Row& row : rows) {
    // Lives for one round of the loop, so the computer's zone agrees with the offset passed to
    // create.
    const test_support::ComputerZone zone(row.offset);
    NewTask r = titled("Task " + std::to_string(++n));
    r.due_date = row.due_date;
    r.due_time = row.due_time;
    r.deadline_date = row.deadline_date;
    r.deadline_time = row.deadline_time;
    r.reminder = row.reminder;
    r.reminder_base = row.base;
    const auto task = create(r, row.offset, row.remind_flag);
    // Reads a list, so an empty expectation means that no reminder row was written.
    EXPECT_EQ(column("SELECT fire_at || '/' || offset_min || '/' || base FROM reminder WHERE task_id = " +
                     std::to_string(task.id)),
              row.rows)
        << "row " << n;
  }
  NewTask item = titled("Pills");
  item.kind = " reminder ";
  item.due_date = "2024-05-07";
  item.due_time = "08:00";
  // The remind flag is false, yet the row is written: for an entry of kind "reminder" the reminder
  // at its own time does not depend on the flag.
  const auto made = create(item, 0, false);
  EXPECT_EQ(made.kind, "reminder");
  EXPECT_EQ(column("SELECT fire_at || '/' || offset_min FROM reminder WHERE task_id = " + std::to_string(made.id)),
            std::vector<std::string>{"2024-05-07 08:00:00/0"});
}

TEST(NewTaskRecord, ReaderRefusalsAndRoundTrip) {
  struct Row { const char* json; const char* want; };
  // The messages are compared word for word, so rewording one in the reader breaks this test. The
  // array of 24 values is one longer than the 23 fields of the record.
  for (const Row& r : {
           Row{R"({"title":null})", "invalid type: null, expected a string"},
           Row{R"({"title":"x","starred":null})", "invalid type: null, expected a boolean"},
           Row{R"({"title":"x","timeboxMin":30.0})", "invalid type: floating point `30.0`, expected i64"},
           Row{R"({"title":"x","repeat":{"every":1}})", "missing field `kind`"},
           Row{R"({"title":"x","repeat":7})", "invalid type: integer `7`, expected struct Repeat"},
           Row{R"("x")", R"(invalid type: string "x", expected struct NewTask)"},
           Row{R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24])",
               "invalid length 24, expected fewer elements in array"},
       }) {
    EXPECT_EQ(failure_of([&] { tasks::new_task_from_json(vx::json::parse(r.json)); }), r.want) << r.json;
  }
  // Unknown keys are skipped, null for an optional field means not given, and a missing title
  // becomes empty text, which is left for creation to refuse. A given false must stay distinct
  // from a field that was not given.
  const NewTask empty = tasks::new_task_from_json(vx::json::parse(R"({"unknown":[1],"priority":null,"endCheckin":false})"));
  EXPECT_EQ(empty.title, "");
  EXPECT_EQ(empty.priority, std::nullopt);
  EXPECT_EQ(empty.end_checkin, false);
  // An array is read by position, with the title first.
  EXPECT_EQ(tasks::new_task_from_json(vx::json::parse(R"(["Only a title"])")).title, "Only a title");

  NewTask full = titled("Full");
  full.repeat = tasks::Repeat{{}, "weekly", 2, "mon", {}, {}, "fixed", "2025-01-01"};
  full.due_date = "2024-05-06";
  full.end_checkin = true;
  full.starred = true;
  const vx::ordered_json written = tasks::new_task_to_json(full);
  // Fields that are not set are written too, which is why the count is the full 23.
  EXPECT_EQ(written.size(), 23u);
  EXPECT_EQ(written.begin().key(), "title");
  // Goes through text and back, so the comparison covers the written form and not just the object
  // in memory.
  EXPECT_EQ(tasks::new_task_from_json(vx::json::parse(written.dump())), full);
}

}  // namespace
