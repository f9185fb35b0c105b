// The agent's staging tools and its one-thing reads on a real task file with a fixed context (Thursday 15
// October 2026, 09:00 UTC): the refusals in the order the fields are checked, the card lines, and what is staged.
#include <gtest/gtest.h>

#include "assistant/agent/assistant_agent_tools.hpp"
#include "common/failure.hpp"
#include "protection/sql.hpp"
#include "support/computer_zone.hpp"
#include "support/temp_dir.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_removal.hpp"

namespace assistant_agent_tools {
namespace {

using vx::json;

// Compared word for word with the tools' answer. The tests get it from create_tasks, update_tasks,
// move_tasks, create_goal and create_reminder while staged.special holds a pause. The opposite
// case, a pause proposed beside other changes, has its own wording.
constexpr const char* kMixed =
    "A day plan or a pause is already proposed in this turn, and it cannot be mixed with other changes. Say what you "
    "did and stop.";
// The limit counts what is on the card plus what the call brings: 59 entries and 1 more fit, while
// 59 and 2 or 58 and 3 are refused whole.
constexpr const char* kFull = "One card holds at most 60 changes. Propose the rest in a later message.";

// Googletest builds a new fixture for each test, so the database and the card start empty. Within
// one test the card keeps growing from call to call, as it does within a turn, and a test that
// needs a clean card resets it.
class AgentStage : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3_open((dir.path() / "tasks.sqlite").c_str(), &db);
    tasks::init_schema(db);
    // The member initialiser ran before the database was open and left a null handle in env, so
    // the handle is filled in here, before a tool can use it.
    env.db = db;
  }
  // TearDown runs before the members are destroyed, so the database file is closed while its
  // folder's TempDir is still alive.
  void TearDown() override { sqlite3_close(db); }

  // Writes straight to the task store, so nothing lands on the card. The rows are dated 14
  // October, the day before the context's today. Passing a parent makes the new task a step of it.
  std::int64_t add(const std::string& title, std::optional<std::string> due = std::nullopt,
                   std::optional<std::int64_t> parent = std::nullopt, std::optional<std::string> status = std::nullopt) {
    tasks::NewTask record;
    record.title = title;
    record.due_date = due;
    record.parent_id = parent;
    // "done" is not written as a plain status: the task is created open and then finished by
    // complete_task, half an hour later. An empty optional also differs from "done", so an unset
    // status is passed on as it is.
    if (status != "done") record.status = status;
    const std::int64_t id = tasks::create_task_with(db, record, "2026-10-14 09:00:00", 0, false).id;
    if (status == "done") tasks::complete_task(db, id, {}, "2026-10-14 09:30:00", "2026-10-14", 0, false);
    return id;
  }
  std::int64_t goal(const std::string& name) {
    goals::GoalInput input;
    input.name = name;
    return goals::create(db, input, "2026-10-14 09:00:00", "2026-10-14", 0, false).goal.id;
  }
  // Each call shares the fixture's card, so what an earlier call staged counts towards the 60 and
  // towards the check for a task that is already on it.
  ToolResult call(const std::string& name, const json& args) { return run(env, staged, name, args); }
  // A refusal is the string side of the result and an answer the json side. Dumping an unexpected
  // answer makes the comparison fail with the answer in view, where a plain std::get would throw.
  static std::string text_of(const ToolResult& result) {
    return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::get<json>(result).dump();
  }
  // For calls that must succeed. ASSERT cannot be used in a function that returns a value, so a
  // refusal is recorded with its text and an empty object returned; subscripting that gives null,
  // and the caller's check then fails without a crash.
  json ok(const std::string& name, const json& args) {
    const ToolResult result = call(name, args);
    EXPECT_TRUE(std::holds_alternative<json>(result)) << name << " " << args << ": " << text_of(result);
    return std::holds_alternative<json>(result) ? std::get<json>(result) : json::object();
  }
  // For the functions that throw instead of answering. An empty return means nothing was refused,
  // which matches no expected text here. Only vx::Failure is caught, so any other exception
  // reaches googletest and fails the test.
  template <typename F>
  static std::string refusal(F&& read) {
    try {
      read();
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
    return "";
  }
  // Turns the card lines into one json array, so a single comparison covers their number, order
  // and content.
  static json lines(const Entry& entry) { return json(entry.lines); }
  // Builds the entry for one change without staging it, so the same task can be edited again and
  // again in a test. Faults come out as vx::Failure, to be read with refusal().
  Entry edit(const json& change, bool repeat_allowed = false) { return update_entry_with(env, change, repeat_allowed); }

  test_support::TempDir dir;
  sqlite3* db = nullptr;
  // The second argument is the offset from UTC in minutes. At 0 the local day and the UTC day
  // agree; OneTaskInFull makes its own contexts to test where they differ.
  reminders::Ctx ctx = reminders::Ctx::create("2026-10-15 09:00:00", 0);
  // Must stay declared after ctx, which it is built from: members are initialised in the order
  // they are declared.
  ToolEnv env{nullptr, ctx, 1800};
  Staged staged;
};

// A row with two faults passes only if the earlier check speaks first, so moving a check in
// new_task shows up here. Both dates and times come before the rules that pair them, and those
// come before length_min.
TEST_F(AgentStage, ANewTaskIsCheckedFieldByFieldInOrder) {
  // Each object holds the fault of its row and, where it matters, one that is checked later.
  struct Case {
    json task;
    std::string refusal;
  };
  // The accented letter takes two bytes in UTF-8, so the string is 122 bytes long and one
  // character over the limit.
  const std::string accented = std::string("\xC3\xA9") + std::string(120, 'a');  // 121 characters
  // 2026 is no leap year, so 29 February is refused, and 9:00 fails for want of its leading zero.
  // A blank due_date counts as not given, which leaves 09:00 without a day. Reminder names must
  // match exactly: "At_Time" is refused, although priority is read without regard to case.
  for (const Case& c : std::vector<Case>{
           {"a title", "Each task must be an object with a title."},
           {nullptr, "A task needs a title."},
           {{{"title", "x"}, {"colour", "red"}},
            "\"colour\" is not a field here. The fields are: title, due_date, due_time, length_min, deadline_date, "
            "deadline_time, reminder, category, goal, priority, notes, repeat, starred."},
           {{{"title", 5}}, "title must be text."},
           {{{"title", "   "}, {"due_date", "x"}}, "A task needs a title."},
           {{{"title", accented}}, "A title can be at most 120 letters."},
           {{{"title", "x"}, {"due_date", "2026-02-29"}, {"due_time", "9:00"}}, "due_date must be a date like 2026-10-15."},
           {{{"title", "x"}, {"due_time", "9:00"}, {"deadline_date", "x"}}, "due_time must be a 24-hour time like 16:00."},
           {{{"title", "x"}, {"deadline_date", "2026-13-01"}}, "deadline_date must be a date like 2026-10-15."},
           {{{"title", "x"}, {"deadline_time", "24:00"}}, "deadline_time must be a 24-hour time like 16:00."},
           {{{"title", "x"}, {"due_date", " "}, {"due_time", "09:00"}}, "A time needs a day. Give due_date too."},
           {{{"title", "x"}, {"deadline_time", "09:00"}, {"length_min", 0}},
            "A deadline time needs a deadline day. Give deadline_date too."},
           {{{"title", "x"}, {"length_min", 1441}, {"reminder", "soon"}},
            "length_min must be a number of minutes from 1 to 1440."},
           {{{"title", "x"}, {"reminder", "At_Time"}, {"category", "Nope"}},
            "reminder must be one of: none, at_time, 5_min_before, 10_min_before, 15_min_before, 30_min_before, "
            "1_hour_before, 2_hours_before, day_before."},
           {{{"title", "x"}, {"category", "Nope"}, {"goal", "Nope"}},
            "There is no category called \"Nope\". The categories are: none yet."},
           {{{"title", "x"}, {"goal", "Nope"}, {"priority", "urgent"}},
            "There is no goal called \"Nope\". The goals are: none yet."},
           {{{"title", "x"}, {"priority", "urgent"}, {"repeat", "whenever"}}, "priority must be high, medium or low."},
           {{{"title", "x"}, {"repeat", "whenever"}, {"starred", "maybe"}},
            "I could not read that repeat. Use words like daily, every weekday, every monday, monthly."},
           {{{"title", "x"}, {"starred", "maybe"}, {"notes", 5}}, "starred must be true or false."},
           {{{"title", "x"}, {"notes", 5}}, "notes must be text."}})
    EXPECT_EQ(refusal([&] { new_task(env, c.task); }), c.refusal) << c.task;
  // The boundary from the other side: exactly 120 letters pass.
  EXPECT_EQ(new_task(env, {{"title", std::string(120, 'a')}}).title.size(), 120u);
}

TEST_F(AgentStage, ANewTaskAndItsCardLines) {
  const std::int64_t home = tasks::create_category(db, "Home", std::nullopt).id;
  const std::int64_t fit = goal("Get fit");
  // The loose spellings are deliberate input: spaces around title, reminder and priority, a length
  // given as text, category and goal names in another case, and "yes" for true. Each must come out
  // in the stored form checked below.
  const tasks::NewTask full = new_task(env, {{"title", " Swim "},
                                             {"due_date", "2026-10-16"},
                                             {"due_time", "09:00"},
                                             {"length_min", "90"},
                                             {"deadline_date", "2026-10-20"},
                                             {"deadline_time", "00:15"},
                                             {"reminder", " 10_min_before "},
                                             {"category", "home"},
                                             {"goal", "get fit"},
                                             {"priority", "HIGH "},
                                             {"repeat", "Monday"},
                                             {"starred", "yes"}});
  EXPECT_EQ(full.title, "Swim");
  // due_time and length_min become the start and the minutes of the timebox.
  EXPECT_EQ(full.timebox_start, "09:00");
  EXPECT_EQ(full.timebox_min, 90);
  EXPECT_EQ(full.reminder, "10_min_before");
  EXPECT_EQ(full.category_id, home);
  EXPECT_EQ(full.goal_id, fit);
  EXPECT_EQ(full.priority, "high");
  EXPECT_EQ(full.source, "assistant");
  // Notes that were not given are stored as empty text, not as an absent value.
  EXPECT_EQ(full.notes, "");
  EXPECT_EQ(full.end_checkin, std::nullopt);
  // A fatal check, because the next line reads through the optional.
  ASSERT_TRUE(full.repeat.has_value());
  EXPECT_EQ(full.repeat->kind, "weekly");
  const Entry entry = entry_new(env, full, false);
  // Seven lines: When, Repeat, Deadline, Category, Goal, Priority, Star. The check is fatal
  // because the indexes and the iterator range below rely on that size.
  ASSERT_EQ(entry.lines.size(), 7u);
  // 09:00 plus 90 minutes ends at 10:30. Both ends fall in the morning, so AM is written once,
  // after the second.
  EXPECT_EQ(entry.lines[0], line("When", "Tomorrow, Fri 16 Oct, 9:00 to 10:30 AM"));
  EXPECT_EQ(entry.lines[1]["label"], "Repeat");
  EXPECT_EQ(entry.lines[2], line("Deadline", "Tue 20 Oct, 12:15 AM"));
  // The last four lines are compared as one array, which fixes their order as well as their text.
  EXPECT_EQ(json(std::vector<json>(entry.lines.begin() + 3, entry.lines.end())),
            json({line("Category", "Home"), line("Goal", "Get fit"), line("Priority", "High"),
                  line("Star", "Marked important")}));
  EXPECT_EQ(entry.note, "A new task");
  EXPECT_EQ(entry.what, "new");
  EXPECT_EQ(entry.warn, std::nullopt);
  // The staged change carries the complete task in its stored form, not just the wording on the
  // card.
  EXPECT_EQ(to_json(entry.change)["task"], json(tasks::new_task_to_json(full)));

  // No date: the card says where it waits; as a reminder it has no "When" line at all. A past day warns.
  const tasks::NewTask plain = new_task(env, {{"title", "Read"}, {"priority", " none "}, {"starred", nullptr}});
  // The " none " priority and the null star read as not set, so neither adds a line and "When"
  // stands alone.
  EXPECT_EQ(lines(entry_new(env, plain, false)), json({line("When", "No date", "It waits in your list")}));
  EXPECT_EQ(lines(entry_new(env, plain, true)), json::array());
  EXPECT_EQ(entry_new(env, new_task(env, {{"title", "Late"}, {"due_date", "2026-10-14"}}), false).warn,
            "That day has passed.");
  // Only a day before today warns: the 14th does, and the 15th, which is today, does not.
  EXPECT_EQ(entry_new(env, new_task(env, {{"title", "Now"}, {"due_date", "2026-10-15"}}), false).warn, std::nullopt);
}

// A call is staged whole or not at all. One bad item keeps the good ones off the card, and so does
// a lack of room.
TEST_F(AgentStage, CreateTasksStagesAllOrNothing) {
  // Builds a call with the tasks T1 to Tn. The positions in untitled become empty objects instead,
  // counted from 1 like the positions in the refusals.
  auto list = [](int n, const std::vector<int>& untitled = {}) {
    json tasks = json::array();
    for (int i = 1; i <= n; ++i)
      tasks.push_back(std::find(untitled.begin(), untitled.end(), i) != untitled.end() ? json::object()
                                                                                       : json{{"title", "T" + std::to_string(i)}});
    return json{{"tasks", tasks}};
  };
  // The braces make an object here, not a list, and a value of the wrong shape is answered as if
  // it were missing.
  EXPECT_EQ(text_of(call("create_tasks", {{"tasks", {{"title", "x"}}}})),
            "tasks is missing. Give a list of tasks, each with a title.");
  EXPECT_EQ(text_of(call("create_tasks", {{"tasks", json::array()}})), "tasks is empty. Give at least one task.");
  // The count is checked before the items: the first one has no title either, yet the refusal
  // speaks only of the number.
  EXPECT_EQ(text_of(call("create_tasks", list(21, {1}))), "That is more than 20 tasks at once. Make them in groups.");
  // Items 2, 3, 5, 6 and 9 are at fault, but the answer stops after four, so item 9 is not
  // mentioned.
  EXPECT_EQ(text_of(call("create_tasks", list(10, {2, 3, 5, 6, 9}))),
            "Task 2 in the list: A task needs a title. Task 3 in the list: A task needs a title. Task 5 in the list: A "
            "task needs a title. Task 6 in the list: A task needs a title.");
  EXPECT_TRUE(staged.entries.empty());
  // Twenty is the most one call may bring. The refused call before it had items with good titles,
  // and none of them was left on the card.
  EXPECT_EQ(ok("create_tasks", list(20))["staged"], 20);
  EXPECT_EQ(staged.entries[19].title, "T20");

  // Pads the card from 20 to 59 entries with copies of the first, to reach the limit without more
  // calls.
  staged.entries.resize(59, staged.entries[0]);
  EXPECT_EQ(text_of(call("create_tasks", list(2))), kFull);
  // "onCard" counts the whole card, 59 and 1, while "staged" counts what this call added.
  EXPECT_EQ(ok("create_tasks", list(1))["onCard"], 60);
}

// The patch must hold the named fields and no others, since a field that slipped in would
// overwrite the task's own value. The entry is a "move" when day or time alone change, and an
// "edit" as soon as something else is named.
TEST_F(AgentStage, AnEditNamesOnlyWhatChanges) {
  const std::int64_t id = add("Call the bank", "2026-10-16");
  const std::string n = std::to_string(id);
  struct Case {
    json change;
    json patch;
    const char* what;
  };
  // Blank text or null clears a field, but the cleared value differs: null for day, length,
  // priority, category and goal, empty text for notes, "none" for the reminder and false for the
  // star.
  for (const Case& c : std::vector<Case>{
           {{{"due_date", " "}}, {{"dueDate", nullptr}}, "move"},
           {{{"due_date", "2026-10-20"}, {"due_time", "14:00"}}, {{"dueDate", "2026-10-20"}, {"dueTime", "14:00"}}, "move"},
           {{{"length_min", 45}}, {{"timeboxMin", 45}}, "edit"},
           {{{"length_min", nullptr}}, {{"timeboxMin", nullptr}}, "edit"},
           {{{"notes", "  "}}, {{"notes", ""}}, "edit"},
           {{{"reminder", nullptr}}, {{"reminder", "none"}}, "edit"},
           {{{"starred", nullptr}}, {{"starred", false}}, "edit"},
           {{{"priority", "None"}, {"category", nullptr}, {"goal", ""}},
            {{"priority", nullptr}, {"categoryId", nullptr}, {"goalId", nullptr}}, "edit"},
           {{{"due_date", "2026-10-19"}, {"title", "Call the bank again"}},
            {{"dueDate", "2026-10-19"}, {"title", "Call the bank again"}}, "edit"},
       }) {
    json change = c.change;
    change["id"] = n;  // an id given as text reads
    const Entry entry = edit(change);
    EXPECT_EQ(entry.change.patch, c.patch) << c.change;
    EXPECT_EQ(entry.what, c.what) << c.change;
    EXPECT_EQ(entry.change.status, std::nullopt);
    // The entry keeps the stored title, even in the last row, where the change itself renames the
    // task.
    EXPECT_EQ(entry.title, "Call the bank");
  }
  // Clearing the day still gives a "When" line, and the old day moves to its "Before" part.
  EXPECT_EQ(lines(edit({{"id", id}, {"due_date", ""}})),
            json({line("When", "No date", "Before: Tomorrow, Fri 16 Oct")}));
  // A length alone: the when line from the task's own day with the new length, and an edit.
  EXPECT_EQ(lines(edit({{"id", id}, {"length_min", 45}})),
            json({line("When", "Tomorrow, Fri 16 Oct, 45 minutes", "Before: Tomorrow, Fri 16 Oct")}));
  // A named field gets its line even when the value stays the same: the star was not marked before
  // either.
  EXPECT_EQ(lines(edit({{"id", id}, {"starred", nullptr}, {"notes", ""}})),
            json({line("Notes", ""), line("Star", "Not marked", "Before: Not marked")}));
  // The status travels beside the patch in a member of its own, yet its line joins the others at
  // the end. The 13th is before today, so the entry warns.
  const Entry both = edit({{"id", id}, {"due_date", "2026-10-13"}, {"priority", "high"}, {"status", "waiting"}});
  ASSERT_EQ(both.lines.size(), 3u);
  EXPECT_EQ(both.lines[0]["label"], "When");
  EXPECT_EQ(both.lines[1], line("Priority", "High", "Before: None"));
  EXPECT_EQ(both.lines[2], line("Status", "Waiting", "Before: To do"));
  EXPECT_EQ(both.change.status, "waiting");
  EXPECT_EQ(both.warn, "That day has passed.");
  // No day is named and the task's own is tomorrow, so there is nothing to warn about.
  EXPECT_EQ(edit({{"id", id}, {"title", "Renamed"}}).warn, std::nullopt);

  // Runtime mode may change a repeat; words that mean none clear it.
  EXPECT_EQ(edit({{"id", id}, {"repeat", "never"}}, true).change.patch, json({{"repeat", nullptr}}));
  // The words are parsed while the entry is built, so the patch holds a repeat object with its
  // kind, not the text "daily".
  EXPECT_EQ(edit({{"id", id}, {"repeat", "daily"}}, true).change.patch["repeat"]["kind"], "daily");
  // A category that is gone by the time the card is worded shows as none.
  EXPECT_EQ(entry_update(db, ctx, *tasks::get_task(db, id), {{"categoryId", 999}}, std::nullopt).lines[0],
            line("Category", "None", "Before: None"));
}

// Checks run from the outside in: the shape of the change, its id, its field names, the repeat
// rule, whether the task exists and is open, then the values, and last whether anything changes at
// all.
TEST_F(AgentStage, AnEditsRefusalsInTheirOrder) {
  const std::int64_t id = add("Call the bank");
  const std::int64_t done = add("Paid", std::nullopt, std::nullopt, "done");
  // Names the task a fault belongs to, since one call may hold several changes. A change with no
  // readable id has no such prefix.
  const std::string p = "Task " + std::to_string(id) + ": ";
  struct Case {
    json change;
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{
           {{1, 2}, "Each change must be an object with an id."},
           {nullptr, "id is missing. Give the task's id."},
           {{{"id", 4.5}}, "id must be a whole number."},
           {{{"id", id}, {"colour", 1}},
            p + "\"colour\" is not a field here. The fields are: id, title, due_date, due_time, length_min, "
                "deadline_date, deadline_time, reminder, category, goal, priority, notes, status, repeat, starred."},
           // The repeat refusal comes before the task is looked up.
           {{{"id", 999}, {"repeat", nullptr}},
            "Task 999: a repeat cannot be changed here. It is changed on the task's own page."},
           {{{"id", 999}, {"title", "x"}}, "There is no task with id 999."},
           {{{"id", done}, {"title", "x"}}, "Task " + std::to_string(done) + " is finished already."},
           {{{"id", id}, {"title", nullptr}}, p + "title cannot be empty."},
           {{{"id", id}, {"title", 7}}, p + "title must be text or null."},
           {{{"id", id}, {"title", std::string(121, 't')}}, p + "A title can be at most 120 letters."},
           {{{"id", id}, {"due_time", "7:30"}, {"priority", "urgent"}}, p + "due_time must be a 24-hour time like 16:00."},
           {{{"id", id}, {"length_min", 0}}, p + "length_min must be a number of minutes from 1 to 1440."},
           {{{"id", id}, {"status", "Todo"}}, p + "status must be todo, in_progress, waiting or someday."},
           {{{"id", id}, {"status", "done"}}, p + "To finish a task use complete_tasks."},
           {{{"id", id}, {"status", "removed"}}, p + "To remove a task use remove_tasks."},
           {{{"id", id}}, p + "there is nothing to change."},
           {{{"id", id}, {"status", "todo"}}, p + "there is nothing to change."},
       })
    EXPECT_EQ(refusal([&] { edit(c.change); }), c.refusal) << c.change;
}

// Both tools work on a batch: each change is checked before any is staged, so one unknown or
// finished task leaves the card as it was.
TEST_F(AgentStage, UpdatesAndMovesStageWholeCalls) {
  const std::int64_t a = add("A", "2026-10-16"), b = add("B");
  const std::int64_t done = add("Paid", std::nullopt, std::nullopt, "done");
  EXPECT_EQ(text_of(call("update_tasks", {{"changes", {{"id", a}}}})),
            "changes is missing. Give a list of changes, each with an id.");
  EXPECT_EQ(text_of(call("update_tasks", {{"changes", json::array()}})), "changes is empty.");
  // The first change is good on its own. Only the second fails, and the empty card checked next
  // shows that the first was not kept.
  EXPECT_EQ(text_of(call("update_tasks", {{"changes", {{{"id", a}, {"title", "A2"}}, {{"id", 999}, {"title", "x"}}}}})),
            "There is no task with id 999.");
  EXPECT_TRUE(staged.entries.empty());

  // A day is required, and a blank one does not count. In move_tasks it cannot be used to clear
  // the day, as it can in an edit.
  for (const json& args : {json{{"ids", {a}}}, json{{"ids", {a}}, {"due_date", " "}, {"due_time", "10:00"}}})
    EXPECT_EQ(text_of(call("move_tasks", args)), "due_date is missing. Give the day to move them to, like 2026-10-16.");
  EXPECT_EQ(text_of(call("move_tasks", {{"ids", {done, b}}, {"due_date", "2026-10-19"}})),
            "Task " + std::to_string(done) + " is finished already.");
  // Without a time the task keeps its own: the patch names the day alone.
  EXPECT_EQ(ok("move_tasks", {{"ids", {a, b}}, {"due_date", "2026-10-19"}, {"due_time", " "}})["staged"], 2);
  // The blank due_time was read as not given. Had it gone into the patch, it would have wiped the
  // time of every task moved.
  EXPECT_EQ(staged.entries[0].change.patch, json({{"dueDate", "2026-10-19"}}));
  // Task b had no day before, and being given its first one is still a "move".
  EXPECT_EQ(staged.entries[1].what, "move");
  // A task may have one entry on a card, so a second call for it is refused, even though it
  // changes another field.
  EXPECT_EQ(text_of(call("update_tasks", {{"changes", {{{"id", b}, {"title", "B2"}}}}})),
            "Task " + std::to_string(b) + " is already part of this card. Put everything for it in one call.");

  // Grows the card from 2 entries to 58, so that three more would make 61.
  staged.entries.resize(58, staged.entries[0]);
  // These changes name no field and would be refused on their own. Getting the full-card answer
  // shows that room is checked before the changes are read.
  const json three = {{"changes", {{{"id", 1}}, {{"id", 2}}, {{"id", 3}}}}};
  EXPECT_EQ(text_of(call("update_tasks", three)), kFull);
  staged = {};
  // The pause is put in by hand, so this test does not depend on pause_followups.
  staged.special = Special{Special::Kind::Pause, "2026-10-19", "09:00"};
  EXPECT_EQ(text_of(call("update_tasks", {{"changes", {{{"id", a}, {"title", "x"}}}}})), kMixed);
  EXPECT_EQ(text_of(call("move_tasks", {{"ids", {a}}, {"due_date", "2026-10-19"}})), kMixed);
}

// A goal and its first tasks make one entry on the card, whatever the number of tasks. The tasks
// are checked with the same numbered refusals as in create_tasks.
TEST_F(AgentStage, ANewGoalWithItsFirstTasks) {
  auto titled = [](int n) {
    json tasks = json::array();
    for (int i = 1; i <= n; ++i) tasks.push_back({{"title", "Step " + std::to_string(i)}, {"due_date", "2026-10-16"}});
    return tasks;
  };
  EXPECT_EQ(text_of(call("create_goal", {{"name", "  "}})), "name is missing. Give the goal a name.");
  EXPECT_EQ(text_of(call("create_goal", {{"name", std::string(81, 'g')}})), "A goal's name can be at most 80 letters.");
  EXPECT_EQ(text_of(call("create_goal", {{"name", "Run"}, {"tasks", titled(13)}})),
            "A new goal comes with at most 12 tasks. Add the rest later.");
  const json untitled_second = {{"name", "Run"}, {"tasks", json::array({{{"title", "a"}}, json::object()})}};
  EXPECT_EQ(text_of(call("create_goal", untitled_second)), "Task 2 in the list: A task needs a title.");
  // Names are compared without regard to case, so "fitness" collides with "Fitness".
  const std::int64_t fitness = goal("Fitness");
  EXPECT_EQ(text_of(call("create_goal", {{"name", "fitness"}})), "A goal called \"fitness\" is already in progress.");
  EXPECT_TRUE(staged.entries.empty());
  // Only a goal in progress blocks its name. Once this one is done, the same call goes through.
  goals::set_status(db, fitness, {"active"}, "done", "2026-10-14 10:00:00");
  // A tasks value that is not a list is read as no tasks here, whereas create_tasks refuses it.
  EXPECT_EQ(ok("create_goal", {{"name", "fitness"}, {"tasks", "not a list"}})["staged"], 1);
  EXPECT_EQ(staged.entries[0].note, "A new goal with 0 tasks");

  // Eighty letters is the longest name allowed. The card now holds this goal and "fitness", hence
  // 2.
  EXPECT_EQ(ok("create_goal", {{"name", std::string(80, 'g')}, {"finish_by", "2026-12-01"}, {"tasks", titled(8)}})["onCard"], 2);
  // Use this reference only until the next staging call, which may move the entries. The last
  // check below indexes the card afresh for that reason.
  const Entry& eight = staged.entries[1];
  // One line for the finish day, six for tasks and one for the rest: 8 tasks less the 6 shown
  // gives "And 2 more".
  ASSERT_EQ(eight.lines.size(), 8u);
  EXPECT_EQ(eight.lines[0], line("Finish by", "Tue 1 Dec"));
  EXPECT_EQ(eight.lines[1], line("Task", "Step 1", "Fri 16 Oct"));
  EXPECT_EQ(eight.lines[7], line("Task", "And 2 more"));
  EXPECT_EQ(eight.what, "goal");
  EXPECT_EQ(eight.note, "A new goal with 8 tasks");
  EXPECT_EQ(to_json(eight.change)["finish_by"], "2026-12-01");
  // The shortening is for the card alone; the change still carries all eight tasks.
  EXPECT_EQ(to_json(eight.change)["tasks"].size(), 8u);
  ok("create_goal", {{"name", "Read"}, {"tasks", titled(1)}});
  EXPECT_EQ(staged.entries[2].note, "A new goal with 1 task");
}

// The goal may be given by id or by name, and it must be in progress. The tasks are checked as a
// batch, so one step among them refuses the call.
TEST_F(AgentStage, TasksJoinAGoalInProgress) {
  const std::int64_t task = add("Swim"), parent = add("Plan"), step = add("Book", std::nullopt, parent);
  EXPECT_EQ(text_of(call("add_to_goal", {{"ids", {task}}, {"goal_id", 5}})),
            "There is no goal in progress with id 5. The goals are: none yet.");
  const std::int64_t fit = goal("Get fit"), read = goal("Read more");
  EXPECT_EQ(text_of(call("add_to_goal", {{"ids", {task}}})), "Say which goal: goal_id or goal.");
  EXPECT_EQ(text_of(call("add_to_goal", {{"ids", {task}}, {"goal_id", "x"}})), "goal_id must be a whole number.");
  // The plain task comes first and would be accepted. It stays off the card because of the step
  // after it.
  EXPECT_EQ(text_of(call("add_to_goal", {{"ids", {task, step}}, {"goal", "get fit"}})),
            "Task " + std::to_string(step) + " is a step of another task, and a step cannot join a goal.");
  EXPECT_TRUE(staged.entries.empty());
  // Both given: the id wins.
  ASSERT_EQ(ok("add_to_goal", {{"ids", {task}}, {"goal_id", read}, {"goal", "get fit"}})["staged"], 1);
  const Entry& entry = staged.entries[0];
  // This change has a kind of its own with the two ids, not a patch on the task, yet its entry is
  // labelled a "move".
  EXPECT_EQ(to_json(entry.change), json({{"goal_id", read}, {"id", task}, {"kind", "addToGoal"}}));
  EXPECT_EQ(lines(entry), json({line("Goal", "Read more", "Before: None")}));
  EXPECT_EQ(entry.what, "move");
  (void)fit;
}

TEST_F(AgentStage, RemindersAndPauses) {
  // A reminder needs both a day and a time. Each call leaves out one of them, and the missing day
  // is refused in the same words as for a task.
  EXPECT_EQ(text_of(call("create_reminder", {{"title", "Pills"}, {"due_date", "2026-10-16"}})),
            "A reminder needs a time, like due_time 16:00.");
  EXPECT_EQ(text_of(call("create_reminder", {{"title", "Pills"}, {"due_time", "08:00"}})),
            "A time needs a day. Give due_date too.");
  EXPECT_EQ(text_of(call("create_reminder", {{"title", "Pills"}, {"notes", "x"}})),
            "\"notes\" is not a field here. The fields are: title, due_date, due_time, repeat.");
  ASSERT_EQ(ok("create_reminder", {{"title", "Pills"}, {"due_date", "2026-10-16"}, {"due_time", "08:00"}})["staged"], 1);
  const Entry& reminder = staged.entries[0];
  EXPECT_EQ(reminder.change.task.kind, "reminder");
  // The caller cannot set this field: the tool fills it in. With no length either, the "When" line
  // shows a single time and no end.
  EXPECT_EQ(reminder.change.task.reminder, "at_time");
  EXPECT_EQ(reminder.change.task.timebox_min, std::nullopt);
  EXPECT_EQ(reminder.note, "A reminder");
  EXPECT_EQ(lines(reminder), json({line("When", "Tomorrow, Fri 16 Oct, 8:00 AM")}));
  // The reminder is still on the card, so even a well-formed pause is refused.
  EXPECT_EQ(text_of(call("pause_followups", {{"until", "2026-10-19 09:00"}})),
            "A pause cannot be mixed with other changes. Propose it on its own.");

  // Without this reset the reminder would stay on the card, and the valid pause below would be
  // refused too.
  staged = {};
  struct Case {
    const char* until;
    const char* refusal;
  };
  // The text must split into a day and a time at a space; then the day is checked, then the time,
  // and last whether the moment lies ahead. 08:59 is one minute before the context's now.
  for (const Case& c : {Case{"  ", "until is missing. Give the moment, like 2026-10-19 09:00."},
                        Case{"2026-10-19T09:00", "until must be a day and a time, like 2026-10-19 09:00."},
                        Case{"2026-10-19", "until must be a day and a time, like 2026-10-19 09:00."},
                        Case{"19-10-2026 09:00", "until must be a date like 2026-10-15."},
                        Case{"2026-10-19 9:00", "until must be a 24-hour time like 16:00."},
                        Case{"2026-10-19 9am", "until must be a 24-hour time like 16:00."},
                        Case{"2026-10-15 08:59", "Pick a time later than now."}})
    EXPECT_EQ(text_of(call("pause_followups", {{"until", c.until}})), c.refusal) << c.until;
  EXPECT_TRUE(staged.empty());
  // Two spaces between day and time are accepted. Unlike the other staging tools, the answer has
  // no "staged" or "onCard" count, because a pause is not an entry on the list.
  EXPECT_EQ(ok("pause_followups", {{"until", "2026-10-19  09:00"}}),
            json({{"ok", true},
                  {"note", "Staged. The person will see it as a card and press it. Nothing is saved until they do."}}));
  // Fatal, because the lines below read through the optional.
  ASSERT_TRUE(staged.special.has_value());
  EXPECT_EQ(staged.special->kind, Special::Kind::Pause);
  EXPECT_EQ(staged.special->date, "2026-10-19");
  EXPECT_EQ(staged.special->time, "09:00");
  // A second pause does not replace the first: it is refused, and the one already staged stays.
  EXPECT_EQ(text_of(call("pause_followups", {{"until", "2026-10-20 09:00"}})),
            "A pause cannot be mixed with other changes. Propose it on its own.");
  // Each tool gets arguments it would otherwise accept, so the staged pause is the one reason left
  // to refuse.
  for (const char* tool : {"create_tasks", "create_goal", "create_reminder"})
    EXPECT_EQ(text_of(call(tool, tool == std::string("create_tasks") ? json{{"tasks", {{{"title", "x"}}}}}
                                 : tool == std::string("create_goal") ? json{{"name", "x"}}
                                                                      : json{{"title", "x"}, {"due_date", "2026-10-16"},
                                                                             {"due_time", "08:00"}})),
              kMixed)
        << tool;
}

// ---- The one-thing reads ----

TEST_F(AgentStage, OneTaskInFull) {
  const std::int64_t id = add("Write the report", "2026-03-01");
  // Its day moved twice: four days later, then three back.
  sql::exec(db, "INSERT INTO task_event (task_id, at, kind, field, from_value, to_value) VALUES (" + std::to_string(id) +
                    ", '2026-02-20 09:00:00', 'moved', 'due', '2026-03-01', '2026-03-05'), (" + std::to_string(id) +
                    ", '2026-02-21 09:00:00', 'moved', 'due', '2026-03-05', '2026-03-02')");
  // Brings the row in line with the two events above. With not_a_move set this edit is not counted
  // as a move, which is why "moved" stays at 2 below.
  tasks::TaskPatch edit;
  edit.due_date = std::optional<std::string>("2026-03-02");
  edit.notes = "  the notes  ";
  edit.not_a_move = true;
  tasks::update_task(db, id, edit, "2026-02-21 09:00:00", 0, false);
  // 32 open steps and one finished: enough to exceed the 30 that are listed and to show that the
  // finished one is left out of openSteps.
  for (int i = 0; i < 32; ++i) add("Step " + std::to_string(i), std::nullopt, id);
  add("Finished step", std::nullopt, id, "done");

  // The id is given as text with spaces around it, and reads as a number all the same.
  const json task = ok("get_task", {{"id", " " + std::to_string(id) + " "}});
  EXPECT_EQ(task["firstDate"], "2026-03-01");
  EXPECT_EQ(task["moved"], 2);
  // Four days later and then three back gives 4, not the net 1: a move to an earlier day takes
  // nothing off.
  EXPECT_EQ(task["slippedDays"], 4);
  EXPECT_EQ(task["deadlineMoved"], 0);
  EXPECT_EQ(task["daysLate"], 227);  // 2 March to 15 October
  EXPECT_EQ(task["notes"], "the notes");
  EXPECT_EQ(task["steps"].size(), 30u);
  EXPECT_EQ(task["openSteps"], 32);
  EXPECT_EQ(task["created"], "2026-10-14");
  // An open task has no "doneOn" or "note" key at all, while a value such as daysLate is given as
  // null when it does not apply.
  EXPECT_FALSE(task.contains("doneOn"));
  EXPECT_FALSE(task.contains("note"));
  EXPECT_EQ(task["due"], "2026-03-02");

  const std::int64_t plain = add("Plain");
  EXPECT_EQ(ok("get_task", {{"id", plain}})["firstDate"], nullptr);
  EXPECT_EQ(ok("get_task", {{"id", plain}})["daysLate"], nullptr);
  // A task due today is not late yet, so this is null and not 0.
  EXPECT_EQ(ok("get_task", {{"id", add("Due today", "2026-10-15")}})["daysLate"], nullptr);

  // Done at 23:30 UTC: the next local day two hours east, the same day two hours west, in its row too.
  const std::int64_t done = add("Late call", "2026-10-01");
  // The note left on finishing comes back as "note", apart from the task's own "notes".
  tasks::CompleteInput input;
  input.note = "Left a message";
  tasks::complete_task(db, done, input, "2026-10-14 23:30:00", "2026-10-14", 0, false);
  // 23:30 plus 120 minutes is 01:30 on the 15th; less 120 minutes it is 21:30 on the 14th.
  for (const auto& [offset, day] : {std::pair{120, "2026-10-15"}, std::pair{-120, "2026-10-14"}}) {
    // It has to be a named object: a temporary would be gone at the end of this line, before the
    // two reads below.
    const test_support::ComputerZone computer(offset);
    const reminders::Ctx zone = reminders::Ctx::create("2026-10-15 09:00:00", offset);
    // Calls the read directly with an environment of its own, because the fixture's env is tied to
    // the context with offset 0.
    const json seen = get_task({db, zone, 1800}, Args::of({{"id", done}}));
    EXPECT_EQ(seen["doneOn"], day) << offset;
    EXPECT_EQ(seen["note"], "Left a message");
    // It was due on 1 October and finished on the 14th, but a finished task no longer counts as
    // late.
    EXPECT_EQ(seen["daysLate"], nullptr);
    const json listed = list_tasks({db, zone, 1800}, Args::of({{"status", "done"}, {"text", "late call"}}));
    ASSERT_EQ(listed["rows"].size(), 1u);
    EXPECT_EQ(listed["rows"][0]["doneOn"], day) << offset;
  }
  const std::int64_t removed = add("Gone");
  tasks::remove_task(db, removed, "2026-10-14 10:00:00", false);
  // A removed task is answered exactly like an id that never existed. The cast gives both list
  // items the same type, which the braced list needs.
  for (std::int64_t missing : {removed, std::int64_t(999)})
    EXPECT_EQ(text_of(call("get_task", {{"id", missing}})), "There is no task with id " + std::to_string(missing) + ".");
  EXPECT_EQ(text_of(call("get_task", {{"id", id}, {"full", true}})), "\"full\" is not a field here. The fields are: id.");
}

TEST_F(AgentStage, GoalsAndOneGoal) {
  const std::int64_t fit = goal("Get fit");
  goals::GoalInput input;
  input.name = "Read more";
  input.finish_by = "2026-10-12";
  const std::int64_t read = goals::create(db, input, "2026-10-01 09:00:00", "2026-10-01", 0, false).goal.id;
  // One record serves for both tasks: only the title changes, so "Run" joins the same goal as
  // "Swim".
  tasks::NewTask swim;
  swim.title = "Swim";
  swim.goal_id = fit;
  tasks::create_task_with(db, swim, "2026-10-14 09:00:00", 0, false);
  swim.title = "Run";
  const std::int64_t run_id = tasks::create_task_with(db, swim, "2026-10-14 09:00:00", 0, false).id;
  tasks::complete_task(db, run_id, {}, "2026-10-14 10:00:00", "2026-10-14", 0, false);

  // Arguments it does not know are ignored here, whereas get_task refuses them.
  const json list = ok("list_goals", {{"anything", 1}});
  ASSERT_EQ(list["total"], 2);
  // The finish day was 12 October and today is the 15th, so daysLeft goes below zero to -3. This
  // goal comes first although it was added second.
  EXPECT_EQ(list["rows"][0], json({{"id", read}, {"name", "Read more"}, {"status", "active"}, {"finishBy", "2026-10-12"},
                                   {"daysLeft", -3}, {"done", 0}, {"total", 0}, {"open", 0}}));
  EXPECT_EQ(list["rows"][1]["daysLeft"], nullptr);
  EXPECT_EQ(list["rows"][1]["done"], 1);
  EXPECT_EQ(list["rows"][1]["total"], 2);

  // Two kinds of count sit side by side: totalTasks covers open and finished tasks, while total
  // counts the rows, and those list the open ones. "Run" is done, so "Swim" is the single row.
  const json one = ok("get_goal", {{"id", fit}});
  EXPECT_EQ(one["name"], "Get fit");
  EXPECT_EQ(one["totalTasks"], 2);
  EXPECT_EQ(one["openTasks"], 1);
  EXPECT_EQ(one["done"], 1);
  EXPECT_EQ(one["finishBy"], nullptr);
  EXPECT_EQ(one["total"], 1);
  EXPECT_EQ(one["rows"][0]["title"], "Swim");
  EXPECT_EQ(text_of(call("get_goal", {{"id", 999}})), "There is no goal with id 999.");
  // A missing id gets the same words here as in a change to a task.
  EXPECT_EQ(text_of(call("get_goal", json::object())), "id is missing. Give the task's id.");
}

}  // namespace
}  // namespace assistant_agent_tools
