/*
 * Drives task edits from a JSON patch through update_task and checks the stored row, the journal
 * of events and the reminders that follow from it. Refused edits are held to a strict rule: the
 * database file must not differ by one byte. Later tests cover sub-tasks, goals, repeat rules, a
 * two-minute window in which a move can be taken back, the people who can follow up, and how a
 * patch is read from JSON.
 */
#include "tasks/tasks_edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "tasks/tasks_create.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using tasks::TaskPatch;
using tasks_fixture::failure_of;
using tasks_fixture::kNow;

TaskPatch patch(const char* json) { return tasks::task_patch_from_json(vx::json::parse(json)); }

class TaskEdits : public tasks_fixture::TasksDb {
 protected:
  // 1: a top-level task due 2025-03-10 09:00 with a time box at 09:00 and a 10-minute reminder, in Home;
  // 2: its sub-task; 3: a reminder item; 4: a removed task; 5: a task in a goal.
  void SetUp() override {
    TasksDb::SetUp();
    exec(R"sql(
INSERT INTO category (id, name) VALUES (1, 'Home'), (2, 'Work');
INSERT INTO goal_tag (id, uid, name, status, created_at, updated_at, finished_at) VALUES
  (1, 'goal-done', 'Garden', 'done', 's', 's', 's'), (2, 'goal-open', 'Move', 'active', 's', 's', NULL);
INSERT INTO task (id, uid, parent_id, title, priority, category_id, due_date, due_time, timebox_start, kind, goal_id,
                  goal_scope, created_at, updated_at, removed_at, status) VALUES
  (1, 'a', NULL, 'Plan trip', 'high', 1, '2025-03-10', '09:00', '09:00', 'task', NULL, NULL, 'c', 'c', NULL, 'todo'),
  (2, 'b', 1, 'Book train', NULL, 1, NULL, NULL, NULL, 'task', NULL, NULL, 'c', 'c', NULL, 'todo'),
  (3, 'c', NULL, 'Pills', NULL, NULL, '2025-03-10', '08:00', NULL, 'reminder', NULL, NULL, 'c', 'c', NULL, 'todo'),
  (4, 'd', NULL, 'Gone', NULL, NULL, NULL, NULL, NULL, 'task', NULL, NULL, 'c', 'c', 'r', 'removed'),
  (5, 'e', NULL, 'Pack boxes', NULL, NULL, '2025-03-10', NULL, NULL, 'task', 2, 'original', 'c', 'c', NULL, 'todo');
INSERT INTO reminder (task_id, offset_min, fire_at, created_at, base) VALUES (1, 10, '2025-03-10 08:50:00', 'c', 'start');
)sql");
  }
  // Offset 0 keeps local time equal to UTC, so the expected fire times can be worked out from the
  // due time alone.
  tasks::Task edit(std::int64_t id, const char* json, const char* now = kNow, bool assistant = false) {
    return tasks::update_task(db.get(), id, patch(json), now, 0, assistant);
  }
  std::vector<std::string> journal(std::int64_t id) {
    // One line per event, oldest first, as kind/field/from/to/actor with a dash for NULL. back()
    // is therefore the newest event.
    return column("SELECT kind || '/' || field || '/' || COALESCE(from_value, '-') || '/' || COALESCE(to_value, '-') "
                  "|| '/' || actor FROM task_event WHERE task_id = " + std::to_string(id) + " ORDER BY id");
  }
  std::string file_bytes() {
    // Closing the connection first lets SQLite finish its writes, so the bytes read are the whole
    // state. The read comes before the reopening, so anything open_tasks_db wrote to an existing
    // file would also show up as a difference at the next call.
    db.reset();
    std::ifstream in(tasks::tasks_db_path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    db = tasks::open_tasks_db();
    return bytes;
  }
};

TEST_F(TaskEdits, RefusalsLeaveTheFileByteForByte) {
  struct Row { std::int64_t id; const char* json; std::int64_t offset; const char* want; };
  // The order of checks matters in the first rows: task 99 does not exist, yet a bad offset is
  // reported first. Date rules look at the task as it would be after the patch: clearing the date
  // and giving a time in one patch is refused although task 1 has a date now.
  for (const Row& r : {
           Row{99, "{}", 961, "The computer's time zone was not understood."},
           Row{99, "{}", 0, "That task no longer exists."},
           Row{4, R"({"title":"x"})", 0, "That task was removed. Restore it first."},
           Row{3, R"({"notes":"x"})", 0, "A reminder has no notes."},
           Row{3, R"({"reminder":"none"})", 0, "A reminder always goes off at its time."},
           Row{3, R"({"starred":true})", 0, "A reminder cannot be one of today's three."},
           Row{3, R"({"dueTime":null})", 0, "A reminder needs a day and a time."},
           Row{1, R"({"title":"  "})", 0, "A task needs a title."},
           Row{2, R"({"notes":"mine"})", 0, "A sub-task cannot have notes of its own. Put them on its task."},
           Row{2, R"({"priority":"low"})", 0, "A sub-task takes its priority from its task."},
           Row{2, R"({"categoryId":null})", 0, "A sub-task takes its category from its task."},
           Row{2, R"({"follower":"boss"})", 0, "A sub-task is followed up with its task."},
           Row{1, R"({"dueDate":null,"dueTime":"10:00"})", 0, "A time needs a date."},
           Row{2, R"({"dueTime":"10:00"})", 0, "A time needs a date."},
           Row{1, R"({"deadlineTime":"10:00"})", 0, "A deadline time needs a date."},
           Row{1, R"({"parentId":5})", 0, "A sub-task cannot have sub-tasks of its own."},
           Row{5, R"({"parentId":5})", 0, "A task cannot go inside itself."},
           Row{2, R"({"goalId":2})", 0, "A sub-task takes its goal from its task."},
           Row{1, R"({"goalId":9})", 0, "That goal no longer exists."},
           Row{5, R"({"repeat":{"kind":"daily"}})", 0, "A task in a goal cannot repeat. Take it out of the goal first."},
           Row{2, R"({"repeat":{"kind":"daily"}})", 0, "A repeating task needs a first date."},
           Row{1, R"({"repeat":{"kind":"daily"},"deadlineDate":"2025-04-01"})", 0,
               "A repeating task cannot have a deadline."},
           Row{1, R"({"reminderBase":"deadline"})", 0, "There is no deadline to count from."},
           Row{2, R"({"reminder":"10_min_before"})", 0, "A reminder needs a date."},
           Row{1, R"({"reminder":"later"})", 0, "That reminder choice is not one the app knows."},
       }) {
    const std::string before = file_bytes();
    EXPECT_EQ(failure_of([&] { tasks::update_task(db.get(), r.id, patch(r.json), kNow, r.offset, false); }), r.want)
        << r.json;
    EXPECT_EQ(file_bytes(), before) << r.json;
  }
  exec("UPDATE task SET repeat_id = NULL, goal_id = NULL WHERE id = 1");
  // The rule row goes in first, so that the task never points at a missing row.
  exec("INSERT INTO repeat_rule (id, kind) VALUES (7, 'daily'); UPDATE task SET repeat_id = 7 WHERE id = 1");
  EXPECT_EQ(failure_of([&] { edit(1, R"({"goalId":2})"); }), "A repeating task never finishes, so it cannot join a goal.");
}

TEST_F(TaskEdits, ChangesAreWrittenAndJournaled) {
  // The same values (a title with blanks around it) change nothing, not even updated_at.
  EXPECT_EQ(edit(1, R"({"title":" Plan trip ","priority":"high","dueDate":"2025-03-10"})").updated_at, "c");
  EXPECT_EQ(journal(1), std::vector<std::string>{});

  const auto moved = edit(1, R"({"dueDate":"2025-03-12","dueTime":"10:30","starred":true})", kNow, true);
  EXPECT_EQ(moved.due_date, "2025-03-12");
  EXPECT_EQ(moved.timebox_start, "10:30");  // the time box followed the due time
  EXPECT_EQ(moved.updated_at, kNow);
  // Date and time are journaled as one due event, after the starred one. The actor comes from the
  // last argument of edit.
  EXPECT_EQ(journal(1), (std::vector<std::string>{"edited/starred/false/true/assistant",
                                                 "moved/due/2025-03-10 09:00/2025-03-12 10:30/assistant"}));
  // The reminder follows the new moment.
  EXPECT_EQ(column("SELECT fire_at FROM reminder WHERE task_id = 1"), std::vector<std::string>{"2025-03-12 10:20:00"});

  edit(1, R"({"dueDate":"2025-03-11","notAMove":true})");
  // The patch gives no time, so 10:30 is kept and appears on both sides of the event, which is
  // filed as edited and not as moved.
  EXPECT_EQ(journal(1).back(), "edited/due/2025-03-12 10:30/2025-03-11 10:30/person");
  edit(1, R"({"priority":null,"categoryId":2})");
  EXPECT_EQ(scalar("SELECT COALESCE(priority, '-') || '/' || category_id FROM task WHERE id = 1"), "-/2");
  // The sub-task's own row follows its task's category.
  EXPECT_EQ(scalar("SELECT category_id FROM task WHERE id = 2"), "2");
  EXPECT_EQ(tasks::get_task(db.get(), 2)->category, "Work");

  edit(1, R"({"reminder":"1_hour_before"})");
  // One hour before 10:30 is 09:30. The single row shows that the choice replaced the ten-minute
  // reminder instead of adding to it.
  EXPECT_EQ(column("SELECT fire_at || '/' || offset_min FROM reminder WHERE task_id = 1"),
            std::vector<std::string>{"2025-03-11 09:30:00/60"});
  edit(1, R"({"reminder":""})");
  EXPECT_EQ(column("SELECT fire_at FROM reminder WHERE task_id = 1"), std::vector<std::string>{});
}

TEST_F(TaskEdits, SubTasksGoalsAndRules) {
  // Detaching a sub-task keeps what it showed.
  exec("UPDATE task SET goal_id = 2, goal_scope = 'original' WHERE id = 1");
  const auto detached = edit(2, R"({"parentId":null})");
  EXPECT_EQ(detached.parent_id, std::nullopt);
  // Row 2 had no priority or goal of its own. Both are copied from task 1 on leaving, or the task
  // would seem to lose them.
  EXPECT_EQ(detached.priority, "high");
  EXPECT_EQ(detached.category_id, 1);
  EXPECT_EQ(detached.goal_id, 2);
  // The goal is copied but its scope is not: task 1 is original, the detached task counts as
  // added.
  EXPECT_EQ(detached.goal_scope, "added");
  // Putting an open task into a finished goal reopens it.
  const auto joined = edit(2, R"({"goalId":1})");
  ASSERT_TRUE(joined.goal_reopened);
  EXPECT_EQ(joined.goal_reopened->id, 1);
  // Goals are journaled by uid, not by row id.
  EXPECT_EQ(journal(2).back(), "edited/goal/goal-open/goal-done/person");
  // Becoming a sub-task clears the task's own goal.
  const auto under = edit(5, R"({"parentId":1})");
  EXPECT_EQ(scalar("SELECT COALESCE(goal_id, '-') FROM task WHERE id = 5"), "-");
  EXPECT_EQ(under.goal, "Move");  // it shows its parent's
  // A repeat rule replaces the old row.
  exec("UPDATE task SET goal_id = NULL WHERE id = 1");
  // Task 1 had to leave its goal for this, since a task in a goal cannot repeat. Its due date
  // serves as the first date the rule needs.
  const auto repeating = edit(1, R"({"repeat":{"kind":"weekly"}})");
  ASSERT_TRUE(repeating.repeat_id);
  const auto again = edit(1, R"({"repeat":{"kind":"daily","every":2}})");
  // A second rule must not leave the weekly row behind without a task.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM repeat_rule"), "1");
  EXPECT_EQ(tasks::load_repeat(db.get(), *again.repeat_id)->every, 2);
  edit(1, R"({"repeat":null})");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM repeat_rule"), "0");
}

TEST_F(TaskEdits, AMoveTakenBackWithinTwoMinutesLeavesNoTrace) {
  edit(1, R"({"dueDate":"2025-03-11"})", "2025-03-09 12:00:00");
  edit(1, R"({"dueDate":"2025-03-10"})", "2025-03-09 12:02:00");  // 120 s later still counts
  // The second edit removes the event of the first instead of writing its own, so the journal is
  // empty again.
  EXPECT_EQ(journal(1), std::vector<std::string>{});
  edit(1, R"({"dueDate":"2025-03-11"})", "2025-03-09 12:10:00");
  edit(1, R"({"dueDate":"2025-03-10"})", "2025-03-09 12:12:01");  // 121 s: both stay
  // Going a day later is filed as moved, and coming back a day earlier as edited.
  EXPECT_EQ(journal(1), (std::vector<std::string>{"moved/due/2025-03-10 09:00/2025-03-11 09:00/person",
                                                 "edited/due/2025-03-11 09:00/2025-03-10 09:00/person"}));
  exec("UPDATE task SET deadline_date = '2025-03-20' WHERE id = 1");
  edit(1, R"({"deadlineDate":"2025-03-21"})", "2025-03-09 13:00:00");
  edit(1, R"({"deadlineDate":"2025-03-20"})", "2025-03-09 13:01:00");
  // Deadlines get the same window: 60 seconds apart, both events are gone and the two due events
  // from before remain.
  EXPECT_EQ(journal(1).size(), 2u);
}

// The people who can follow a task up are the seven follow-up voices, and the older id of the 90s friend that
// stored tasks may still carry; the task form offers exactly the seven.
TEST_F(TaskEdits, TheFollowUpPeopleAreTheSevenVoicesAndTheFormOffersThem) {
  const std::vector<std::string> voices = {"friend_everyday", "friend_90s_en", "friend_genz", "mother",
                                           "father",          "boss",          "plain"};
  for (const std::string& name : voices)
    EXPECT_EQ(tasks::set_follower(db.get(), 1, "  " + name + " ", kNow, false).follower, name) << name;
  // Accepted here but absent from voices, so the form must not offer it.
  EXPECT_EQ(tasks::set_follower(db.get(), 1, "friend_90s", kNow, false).follower, "friend_90s");
  EXPECT_EQ(tasks::set_follower(db.get(), 1, " ", kNow, false).follower, std::nullopt);
  // The match is exact: neither another case nor the start of a known name is accepted.
  for (const char* refused : {"Boss", "friend", "gently", "friend_90s_EN", "nobody"})
    EXPECT_EQ(failure_of([&] { tasks::set_follower(db.get(), 1, std::string(refused), kNow, false); }),
              "That is not one of the people who can follow up.")
        << refused;

  // The form's list, as the front end's source has it.
  std::ifstream source(std::filesystem::path(VX_SOURCE_DIR) / "frontend/src/tasks/taskForm.ts");
  // If the source file cannot be opened the text is empty, and the ASSERT below fails the test
  // there.
  const std::string text{std::istreambuf_iterator<char>(source), {}};
  std::smatch list;
  // The capture runs up to the first closing bracket and may span lines, since a negated class
  // matches line breaks too. The match points into text, which must outlive it.
  ASSERT_TRUE(std::regex_search(text, list, std::regex(R"(export const FORM_FOLLOWERS = \[([^\]]*)\])")));
  std::vector<std::string> offered;
  // A named copy is needed: the iterator below keeps pointing into this string and to the regex
  // while it runs.
  const std::string inside = list[1];
  const std::regex quoted("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(inside.begin(), inside.end(), quoted); it != std::sregex_iterator(); ++it)
    offered.push_back((*it)[1]);
  std::vector<std::string> sorted_voices = voices;
  std::sort(sorted_voices.begin(), sorted_voices.end());
  std::vector<std::string> sorted_offered = offered;
  std::sort(sorted_offered.begin(), sorted_offered.end());
  // Sorting drops the order the form shows, but a name missing or listed twice still fails.
  EXPECT_EQ(sorted_offered, sorted_voices);
}

TEST(TaskPatchRecord, ThreeStatesAndRefusals) {
  // Priority is an optional inside an optional, so null can be told from a key left out. Keys are
  // case-sensitive: "Title" does not fill title, and it is not refused.
  const TaskPatch p = patch(R"({"priority":null,"title":null,"notes":"a","Title":"x","dueDate":""})");
  EXPECT_TRUE(p.priority && !*p.priority);  // cleared
  EXPECT_FALSE(p.title);                    // a null plain key is left out
  EXPECT_EQ(p.notes, "a");
  EXPECT_TRUE(p.due_date && *p.due_date == "");
  EXPECT_FALSE(p.category_id);
  EXPECT_EQ(tasks::task_patch_from_json(vx::json::parse(R"(["New"])")).title, "New");
  struct Row { const char* json; const char* want; };
  // With two wrong values the first in the text is reported, here starred before title. The array
  // of 21 is refused for its length although its first value, a number, would be no title either.
  for (const Row& r : {
           Row{R"({"categoryId":1.0})", "invalid type: floating point `1.0`, expected i64"},
           Row{R"({"starred":"yes","title":5})", R"(invalid type: string "yes", expected a boolean)"},
           Row{R"({"repeat":[]})", "missing field `kind`"},
           Row{R"(true)", "invalid type: boolean `true`, expected struct TaskPatch"},
           Row{R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21])",
               "invalid length 21, expected fewer elements in array"},
       }) {
    EXPECT_EQ(failure_of([&] { tasks::task_patch_from_json(vx::json::parse(r.json)); }), r.want) << r.json;
  }
}

}  // namespace
