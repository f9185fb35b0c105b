// Applying staged entries to a real task file with a fixed card context, and taking them back.
#include <gtest/gtest.h>

#include "assistant/agent/assistant_agent_tools.hpp"
#include "common/failure.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_list.hpp"
#include "tasks/tasks_status.hpp"

namespace assistant_agent_tools {
namespace {

using vx::json;

// Runs the agent's entries against a real SQLite file at a fixed time, 09:00 on 2026-10-15. A test
// builds an Entry, applies it with apply_one or apply_all, and gets a Done that lists what was
// created or changed and carries the JSON needed to take it back. Passing that JSON to undo_one or
// undo_all must restore the tasks, which the tests confirm by reading the store again.
class AgentApply : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3_open((dir.path() / "tasks.sqlite").c_str(), &db);
    tasks::init_schema(db);
    // Off by default, so an end check-in that appears comes from the entry itself; the goals test
    // switches it on.
    ctx.end_checkin_default = false;
  }
  // Closes the database while dir still exists, as the fixture's members are destroyed only after
  // this.
  void TearDown() override { sqlite3_close(db); }
  // Stores the task directly, without the agent, as if made at 07:00, two hours before the
  // context's time. With a parent id it becomes a step of that task.
  std::int64_t add(const std::string& title, std::optional<std::int64_t> parent = std::nullopt) {
    tasks::NewTask record;
    record.title = title;
    record.parent_id = parent;
    return tasks::create_task_with(db, record, "2026-10-15 07:00:00", 0, false).id;
  }
  // The title and the text are fillers. Tests that expect a real title in the result thereby show
  // that it was read from the store or the change and not from the entry.
  static Entry entry(Change::Kind kind, std::int64_t id = 0) {
    Entry e;
    e.change.kind = kind;
    e.change.id = id;
    e.title = "x";
    e.what = "x";
    return e;
  }
  // The id must belong to a stored task. Removed tasks qualify, since removal is a status and the
  // row stays.
  std::string status(std::int64_t id) { return tasks::get_task(db, id)->status; }
  // Gives the sentence of a vx::Failure, or an empty string if the call succeeded. Other
  // exceptions pass through and fail the test.
  std::string failure(const std::function<void()>& run) {
    try {
      run();
    } catch (const vx::Failure& f) {
      return f.what();
    }
    return "";
  }

  test_support::TempDir dir;
  sqlite3* db = nullptr;
  reminders::Ctx ctx = reminders::Ctx::create("2026-10-15 09:00:00", 0);
};

TEST_F(AgentApply, NewTasksAndTheEndCheckIn) {
  struct Case {
    std::optional<std::int64_t> minutes;
    std::optional<std::string> kind;
    // No value means that the check-in is not compared for that case, as the last line of the loop
    // shows.
    std::optional<bool> end_checkin;
    const char* thing;
  };
  // The settings' end check-in (off here) goes to a task with a length and no choice made; a kind written
  // " reminder" is shown as a task.
  for (const Case& c : {Case{30, "task", false, "task"}, Case{std::nullopt, "task", std::nullopt, "task"},
                        Case{std::nullopt, "reminder", std::nullopt, "reminder"},
                        Case{std::nullopt, " reminder", std::nullopt, "task"}}) {
    Entry e = entry(Change::Kind::CreateTask);
    e.change.task.title = "Stretch";
    e.change.task.timebox_min = c.minutes;
    e.change.task.kind = c.kind;
    // The search matches " reminder" with its leading space too, so both of the last two cases get
    // a date and a time and differ only in how the kind is written.
    if (c.kind->find("reminder") != std::string::npos) {
      e.change.task.due_date = "2026-10-16";
      e.change.task.due_time = "08:00";
    }
    const Done done = apply_one(db, e, ctx);
    ASSERT_EQ(done.created.size(), 1u);
    const std::int64_t id = done.created[0]["id"];
    EXPECT_EQ(done.created[0], json({{"kind", c.thing}, {"id", id}, {"title", "Stretch"}}));
    // A creation is undone by id alone, and a missing undo_until means that no time limit is
    // given.
    EXPECT_EQ(done.undo, json({{"created", {id}}}));
    EXPECT_EQ(done.undo_until, std::nullopt);
    if (c.end_checkin) EXPECT_EQ(tasks::get_task(db, id)->end_checkin, *c.end_checkin) << c.kind.value_or("");
  }
}

TEST_F(AgentApply, CompletionsReopeningsAndRemovals) {
  const std::int64_t report = add("Write the report"), step = add("Outline", report);
  Entry complete = entry(Change::Kind::CompleteTask, report);
  complete.change.note = "Sent to Ana";
  const Done done = apply_one(db, complete, ctx);
  // The record id is made by the store, so the expected value borrows it from the result, and the
  // next check makes sure that it is a number. The steps are listed with their earlier status
  // because completing the task closes them as well, and the undo has to know what to put back.
  EXPECT_EQ(done.undo, json({{"taskId", report}, {"beforeStatus", "todo"}, {"recordId", done.undo["recordId"]},
                             {"repeating", false}, {"dueDate", nullptr}, {"dueTime", nullptr},
                             {"steps", {{{"id", step}, {"status", "todo"}}}}}));
  EXPECT_TRUE(done.undo["recordId"].is_number_integer());
  EXPECT_EQ(done.changed[0], json({{"kind", "task"}, {"id", report}, {"title", "Write the report"}}));
  EXPECT_EQ(status(step), "done");
  EXPECT_EQ(failure([&] { apply_one(db, complete, ctx); }), "That task is not open any more.");
  // Its undo opens the task and the step it closed.
  undo_one(db, done.undo, ctx);
  EXPECT_EQ(status(report), "todo");
  EXPECT_EQ(status(step), "todo");
  // Completes the task a second time, after the undo, so that there is something finished to
  // reopen.
  apply_one(db, complete, ctx);

  const Done reopened = apply_one(db, entry(Change::Kind::ReopenTask, report), ctx);
  EXPECT_EQ(reopened.undo, json({{"reopened", report}}));
  EXPECT_EQ(status(report), "todo");
  // The task is open again by now, so a second reopening is refused. An id that does not exist
  // gets a different sentence.
  EXPECT_EQ(failure([&] { apply_one(db, entry(Change::Kind::ReopenTask, report), ctx); }),
            "Task " + std::to_string(report) + " is not finished any more.");
  EXPECT_EQ(failure([&] { apply_one(db, entry(Change::Kind::ReopenTask, 99), ctx); }), "There is no task with id 99.");

  // Taking back the reopening marks the task done again and nothing more.
  tasks::set_status_as(db, step, "todo", "2026-10-15 09:01:00", false, false);
  undo_one(db, reopened.undo, ctx);
  EXPECT_EQ(status(report), "done");
  EXPECT_EQ(status(step), "todo");

  const std::int64_t old = add("Old idea");
  const Done removed = apply_one(db, entry(Change::Kind::RemoveTask, old), ctx);
  EXPECT_EQ(removed.undo, json({{"removed", old}}));
  EXPECT_EQ(status(old), "removed");
}

TEST_F(AgentApply, EditsWithTheirUndoData) {
  const std::int64_t id = add("Call the bank");
  // Starts from waiting, so the undo has a status to restore that differs from the one the edit
  // sets.
  tasks::set_status_as(db, id, "waiting", "2026-10-15 08:00:00", false, false);
  Entry rename = entry(Change::Kind::UpdateTask, id);
  // Fields travel in the patch, while the status is a separate part of the change. Both must end
  // up in one undo record.
  rename.change.patch = {{"title", "Call the bank today"}};
  rename.change.status = "todo";
  const Done done = apply_one(db, rename, ctx);
  EXPECT_EQ(done.changed, std::vector<json>({{{"kind", "task"}, {"id", id}, {"title", "Call the bank today"}}}));
  EXPECT_TRUE(done.created.empty());
  EXPECT_EQ(done.undo_until, std::nullopt);
  // The undo data keeps two views. "before" holds the whole set of editable fields, even those the
  // edit left alone, while "after" holds the date, the time, the status and the patched title.
  // Comparing parsed JSON makes the order of keys irrelevant.
  EXPECT_EQ(done.undo, json::parse(R"({"after":{"dueDate":null,"dueTime":null,"status":"todo","title":"Call the bank today"},)"
                                   R"("before":{"categoryId":null,"deadlineDate":null,"deadlineTime":null,"dueDate":null,)"
                                   R"("dueTime":null,"goalId":null,"notes":"","priority":null,"repeat":null,"starred":false,)"
                                   R"("timeboxMin":null,"timeboxStart":null,"title":"Call the bank"},"beforeStatus":"waiting",)"
                                   R"("patchKeys":{"title":"Call the bank today"},"reminderBefore":{"base":null,"choice":"none"},)"
                                   R"("taskId":)" + std::to_string(id) + "}"));
  EXPECT_EQ(status(id), "todo");
  undo_one(db, done.undo, ctx);
  EXPECT_EQ(tasks::get_task(db, id)->title, "Call the bank");
  EXPECT_EQ(status(id), "waiting");

  // Nothing to change still answers what it found, with the whole undo data.
  Entry nothing = entry(Change::Kind::UpdateTask, id);
  // The undo above brought back waiting, so this asks for the status the task already has and
  // sends no patch.
  nothing.change.status = "waiting";
  const Done same = apply_one(db, nothing, ctx);
  EXPECT_EQ(same.changed.size(), 1u);
  EXPECT_EQ(same.undo["patchKeys"], json::object());
  EXPECT_EQ(same.undo["after"]["status"], "waiting");

  Entry unreadable = entry(Change::Kind::UpdateTask, id);
  // A number where a title belongs is refused with a sentence meant for the user, and the stored
  // title stays.
  unreadable.change.patch = {{"title", 5}};
  EXPECT_EQ(failure([&] { apply_one(db, unreadable, ctx); }), "I did not understand that. Could you say it another way?");
  EXPECT_EQ(tasks::get_task(db, id)->title, "Call the bank");
}

TEST_F(AgentApply, AnEditWhoseStatusFailsPutsItsFieldsBack) {
  const std::int64_t id = add("Call the bank");
  Entry half = entry(Change::Kind::UpdateTask, id);
  // Both fields are valid by themselves, so only the status can make this entry fail. The checks
  // below show that an entry is applied whole or not at all: the title returns and the due date is
  // empty again.
  half.change.patch = {{"title", "Renamed"}, {"dueDate", "2026-10-20"}};
  half.change.status = "finished";  // not a status the store knows
  EXPECT_FALSE(failure([&] { apply_one(db, half, ctx); }).empty());
  const tasks::Task task = *tasks::get_task(db, id);
  EXPECT_EQ(task.title, "Call the bank");
  EXPECT_EQ(task.due_date, std::nullopt);
  EXPECT_EQ(task.status, "todo");
}

TEST_F(AgentApply, GoalsAndMovesIntoThem) {
  Entry empty = entry(Change::Kind::CreateGoal);
  empty.change.name = "Read more";
  const Done alone = apply_one(db, empty, ctx);
  ASSERT_EQ(alone.created.size(), 1u);
  const std::int64_t read = alone.created[0]["id"];
  EXPECT_EQ(alone.created[0], json({{"kind", "goal"}, {"id", read}, {"title", "Read more"}}));
  // A goal without tasks still records an empty list, so the undo data has the same shape as for a
  // goal with tasks.
  EXPECT_EQ(alone.undo, json({{"goal", read}, {"created", json::array()}}));

  Entry goal = entry(Change::Kind::CreateGoal);
  goal.change.name = "Run a 10k";
  goal.change.finish_by = "2026-12-01";
  goal.change.tasks.resize(2);
  goal.change.tasks[0].title = "Buy shoes";
  goal.change.tasks[1].title = "First run";
  goal.change.tasks[1].timebox_min = 30;
  // With the default on, "First run" gets an end check-in because it has a length of 30 minutes
  // and made no choice of its own.
  ctx.end_checkin_default = true;
  const Done made = apply_one(db, goal, ctx);
  ASSERT_EQ(made.created.size(), 3u);
  // The goal comes first in created and its tasks follow in the entry's order, so shoes is at 1
  // and first at 2.
  const std::int64_t shoes = made.created[1]["id"], first = made.created[2]["id"];
  EXPECT_EQ(made.created[0]["kind"], "goal");
  EXPECT_EQ(made.created[2], json({{"kind", "task"}, {"id", first}, {"title", "First run"}}));
  EXPECT_EQ(made.undo, json({{"goal", made.created[0]["id"]}, {"created", {shoes, first}}}));
  EXPECT_EQ(tasks::get_task(db, first)->end_checkin, true);
  EXPECT_EQ(tasks::get_task(db, shoes)->goal_id, made.created[0]["id"].get<std::int64_t>());

  const std::int64_t loose = add("Swim");
  Entry join = entry(Change::Kind::AddToGoal, loose);
  join.change.goal_id = read;
  const Done joined = apply_one(db, join, ctx);
  // "from" is null because the task had no goal, and undoing must bring back exactly that.
  EXPECT_EQ(joined.undo, json::parse(R"({"created":[],"moved":[{"from":null,"id":)" + std::to_string(loose) + "}]}"));
  EXPECT_EQ(joined.changed[0]["title"], "Swim");
  EXPECT_EQ(tasks::get_task(db, loose)->goal_id, read);
  // The same entry now moves a task that already belongs to the 10k goal. Its "from" must name
  // that goal, so that the undo returns it there and does not merely take it out of the new one.
  join.change.id = shoes;
  const Done rejoined = apply_one(db, join, ctx);
  EXPECT_EQ(rejoined.undo["moved"][0]["from"], made.created[0]["id"]);
  undo_one(db, rejoined.undo, ctx);
  EXPECT_EQ(tasks::get_task(db, shoes)->goal_id, made.created[0]["id"].get<std::int64_t>());
  undo_one(db, joined.undo, ctx);
  EXPECT_EQ(tasks::get_task(db, loose)->goal_id, std::nullopt);
}

TEST_F(AgentApply, ARepeatingCompletionCanBeUndoneForTwoMinutes) {
  tasks::NewTask record;
  record.title = "Water the ferns";
  record.due_date = "2026-10-15";
  tasks::Repeat daily;
  daily.kind = "daily";
  daily.anchor = "fixed";
  record.repeat = daily;
  const std::int64_t id = tasks::create_task_with(db, record, "2026-10-14 07:00:00", 0, false).id;
  // The due date in the undo data is the one from before the completion, 2026-10-15. The limit is
  // the context's time plus two minutes: 09:00:00 becomes 09:02:00.
  const Done done = apply_one(db, entry(Change::Kind::CompleteTask, id), ctx);
  EXPECT_EQ(done.undo["repeating"], true);
  EXPECT_EQ(done.undo["dueDate"], "2026-10-15");
  EXPECT_EQ(done.undo_until, "2026-10-15 09:02:00");
}

TEST_F(AgentApply, ABatchSucceedsWholeOrIsTakenBack) {
  const std::int64_t a = add("A"), b = add("B");
  Entry create = entry(Change::Kind::CreateTask);
  create.change.task.title = "New one";
  Entry skipped = entry(Change::Kind::RemoveTask, a);
  skipped.included = false;
  // The fourth entry fails because A was never finished: its removal just before is not included
  // and does not run. By then the new task exists and B is done, so both have to be taken back.
  // The last entry is not reached.
  const std::vector<Entry> entries = {create, skipped, entry(Change::Kind::CompleteTask, b),
                                      entry(Change::Kind::ReopenTask, a), entry(Change::Kind::RemoveTask, b)};
  EXPECT_EQ(failure([&] { apply_all(db, entries, ctx); }), "Task " + std::to_string(a) + " is not finished any more.");
  EXPECT_EQ(status(a), "todo");
  EXPECT_EQ(status(b), "todo");
  tasks::ListFilter all;
  all.view = "all";
  EXPECT_EQ(tasks::list_tasks(db, all, "2026-10-15").rows.size(), 2u);  // the new task is gone again

  const auto applied = apply_all(db, {create, skipped, entry(Change::Kind::CompleteTask, b)}, ctx);
  // Three entries give two results, because an entry that is not included leaves no gap: index 0
  // is the new task and index 1 the completion of B.
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(status(a), "todo");
  EXPECT_EQ(status(b), "done");
  EXPECT_TRUE(apply_all(db, {skipped}, ctx).empty());

  // Undone last first; one item that cannot be undone is counted and the others still are.
  const std::vector<json> undos = {applied[0].undo, json{{"nothing", 1}}, applied[1].undo};
  // The return value counts the failures. B is reopened first, the middle item is not a known undo
  // and counts as 1, and the created task is still removed after it, leaving A and B in the list.
  EXPECT_EQ(undo_all(db, undos, ctx), 1u);
  EXPECT_EQ(status(b), "todo");
  EXPECT_EQ(tasks::list_tasks(db, all, "2026-10-15").rows.size(), 2u);
}

}  // namespace
}  // namespace assistant_agent_tools
