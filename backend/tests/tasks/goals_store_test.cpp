// The goal store: field cleaners and the clash rule, create all or nothing, edits, delete, status, moving tasks,
// the goal list, and the automatic finish and reopen through the real task operations.
#include <gtest/gtest.h>

#include <thread>

#include "support/computer_zone.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_status.hpp"

namespace {

using tasks_fixture::failure_of;
using tasks_fixture::kNow;

// This must be the day of kNow, since logging finished work is refused for an earlier day.
constexpr const char* kToday = "2024-05-06";
// The same day as a number, for clean_finish_by, which compares day numbers where the store calls
// take the text.
const std::int64_t kDay = *tasks::day_number(kToday);

// The title is passed on uncleaned so that tests can hand in blank ones, and no goal is set
// because goals::create links the tasks itself.
tasks::NewTask first_task(const std::string& title) {
  tasks::NewTask task;
  task.title = title;
  task.source = "typed";
  return task;
}

// Goals are made through the real store, while statuses and counts are read back with plain SQL,
// so a mistake in the store's own reading cannot hide one in its writing.
class GoalsDb : public tasks_fixture::TasksDb {
 protected:
  // Without a colour the store picks one, and no finish-by day is given, so a goal from here has
  // none until a test updates it.
  goals::GoalCreated make(const std::string& name, std::vector<std::string> titles = {},
                          std::optional<std::string> colour = std::nullopt, const char* now = kNow) {
    goals::GoalInput input;
    input.name = name;
    input.colour = colour;
    for (const auto& title : titles) input.tasks.push_back(first_task(title));
    return goals::create(db.get(), input, now, kToday, 0, false);
  }
  // Filled by the SQL trace callback in the edit test, which gets its address as context.
  std::string last_update;
  std::string status_of(std::int64_t id) { return scalar("SELECT status FROM goal_tag WHERE id = " + std::to_string(id)); }
};

TEST(GoalCleaners, NamesNotesAndFinishByDays) {
  // Each é is two bytes in UTF-8, so the 80-letter name is 160 bytes long. It is accepted, which
  // shows that the limit counts characters and not bytes.
  std::string eighty, eighty_one;
  for (int i = 0; i < 80; ++i) eighty += "é";
  eighty_one = eighty + "é";
  struct Row {
    std::string in, out;
  } const names[] = {
      {eighty, eighty},
      {eighty_one, "A goal name can be up to 80 characters."},
      {"  Move\thouse ", "Move house"},
      {"Move\n\nhouse", "Move  house"},
      {"\t\n\x01", "A goal needs a name."},
      {"\u2003Write book\u00a0", "Write book"},
  };
  // The cleaned name and the refusal share one string, so a row can expect either. A control
  // character turns into one space and runs are not collapsed, so two newlines leave two spaces.
  // Trimming comes before the empty check, and it also takes the em space and the no-break space.
  for (const Row& row : names) {
    std::string got;
    try {
      got = goals::clean_name(row.in);
    } catch (const vx::Failure& failure) {
      got = failure.what();
    }
    EXPECT_EQ(got, row.out) << row.in;
  }
  // A blank note becomes no note instead of an empty string.
  EXPECT_EQ(goals::clean_note(std::string("   ")), std::nullopt);
  EXPECT_EQ(failure_of([] { goals::clean_note(std::string(281, 'n')); }), "A goal note can be up to 280 characters.");
  // Today itself is still allowed, and spaces around the date are trimmed.
  EXPECT_EQ(goals::clean_finish_by(std::string(" 2024-05-06 "), kDay), "2024-05-06");
  EXPECT_EQ(failure_of([] { goals::clean_finish_by(std::string("2024-05-05"), kDay); }),
            "Pick today or a later day to finish by.");
  // 30 February also lies before kDay, so this message shows that the date is checked for being
  // real before it is compared with today.
  EXPECT_EQ(failure_of([] { goals::clean_finish_by(std::string("2024-02-30"), kDay); }), "That date is not a real date.");
}

TEST_F(GoalsDb, ColoursAndNameClashes) {
  EXPECT_EQ(make("One").goal.colour, "blue");
  EXPECT_EQ(make("Two").goal.colour, "green");
  // A given colour is trimmed before it is looked up, but it is matched by case, as the refusal of
  // "Blue" below shows.
  const auto paused = make("Ünïcode Straße", {}, std::string(" violet "));
  EXPECT_EQ(paused.goal.colour, "violet");
  goals::set_status(db.get(), paused.goal.id, {"active"}, "paused", kNow);
  // The automatic choice gives a colour that none of the three earlier goals has, the paused one
  // included.
  EXPECT_EQ(make("Three").goal.colour, "amber");
  EXPECT_EQ(failure_of([&] { make("Four", {}, std::string("Blue")); }), "That color is not one the app knows.");
  // Full lower-casing, paused goals included; a done goal never clashes.
  EXPECT_EQ(failure_of([&] { make("üNÏCODE STRASSE"); }), "");  // ß lower-cases to itself, not to "ss"
  // failure_of gives the refusal text, or an empty string when nothing was refused. The message
  // quotes the stored spelling of the existing goal, not the one just typed.
  EXPECT_EQ(failure_of([&] { make("ünïcode straße"); }), "There is already a goal called Ünïcode Straße.");
  // Finishing a goal frees its name, so the same name in capitals can be used right after.
  goals::set_status(db.get(), make("Done one").goal.id, {"active"}, "done", kNow);
  EXPECT_EQ(failure_of([&] { make("DONE ONE"); }), "");
}

TEST_F(GoalsDb, CreateIsAllOrNothing) {
  const auto created = make("Garden", {"Dig", "Plant"});
  ASSERT_EQ(created.tasks.size(), 2u);
  EXPECT_EQ(created.tasks[1].goal_id, created.goal.id);
  // Tasks made together with the goal get the scope "original". Those that join later get "added",
  // which the finished summary counts apart.
  EXPECT_EQ(scalar("SELECT goal_scope || ' ' || began FROM task WHERE id = " + std::to_string(created.tasks[0].id)),
            "original planned");
  EXPECT_EQ(goals::goal_created_to_json(created).begin().key(), "goal");

  // Both counts are taken before the refusals and compared once after them, so a goal row or a
  // first task left behind by one of the calls would show.
  const std::string before = scalar("SELECT COUNT(*) FROM task") + "/" + scalar("SELECT COUNT(*) FROM goal_tag");
  goals::GoalInput refused;
  refused.name = "Kitchen";
  // The first task is valid and the second is blank, so the refusal must also leave no trace of
  // "Paint" or of the goal.
  refused.tasks = {first_task("Paint"), first_task("   ")};
  EXPECT_EQ(failure_of([&] { goals::create(db.get(), refused, kNow, kToday, 0, false); }), "A task needs a title.");
  refused.tasks = {first_task("Paint")};
  refused.tasks[0].parent_id = created.tasks[0].id;
  EXPECT_EQ(failure_of([&] { goals::create(db.get(), refused, kNow, kToday, 0, false); }),
            "A goal's first tasks are tasks, not sub-tasks.");
  // assign replaces the list, so the sub-task from the step before is gone and the number of tasks
  // is what gets refused.
  refused.tasks.assign(101, first_task("Many"));
  EXPECT_EQ(failure_of([&] { goals::create(db.get(), refused, kNow, kToday, 0, false); }),
            "That is more tasks than a goal can be made with at once. Add the rest on the goal page.");
  // The input still holds 101 tasks, yet the offset is what is refused, so the offset is checked
  // first. The limit is 960 minutes, or 16 hours.
  EXPECT_EQ(failure_of([&] { goals::create(db.get(), refused, kNow, kToday, 961, false); }),
            "The computer's time zone was not understood.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task") + "/" + scalar("SELECT COUNT(*) FROM goal_tag"), before);
}

TEST_F(GoalsDb, EditsWriteOnlyWhatChangesAndDeleteUnlinksWithJournalRows) {
  const auto created = make("Garden", {"Dig", "Plant", "Water"});
  const std::int64_t id = created.goal.id;
  goals::GoalPatch same;
  // Each field here comes out equal to what is stored: the name once trimmed, blue as the colour
  // the first goal gets, and no finish-by day. Nothing is written, so updated_at stays at kNow
  // although the call passes 15:00.
  same.name = " Garden ";
  same.colour = "blue";
  // An empty optional string is a value of its own here and asks for no finish-by day, unlike a
  // patch field left unset, which is not touched.
  same.finish_by = std::optional<std::string>();
  EXPECT_EQ(goals::update(db.get(), id, same, "2024-05-06 15:00:00", kToday).updated_at, kNow);

  goals::GoalPatch two;
  // The goal must not clash with itself, or changing only the case of its own name would be
  // refused.
  two.name = "GARDEN";
  two.note = std::optional<std::string>("  Before summer ");
  // SQLite calls this as a statement starts to run. sqlite3_sql returns the text with its ?1
  // placeholders unfilled, so the test can compare the statement's shape without the values.
  sqlite3_trace_v2(
      db.get(), SQLITE_TRACE_STMT,
      [](unsigned, void* ctx, void* stmt, void*) {
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        // Other statements run on the same connection too, so only updates of goal_tag are kept,
        // and the last one wins.
        if (std::string_view(text).starts_with("UPDATE goal_tag")) *static_cast<std::string*>(ctx) = text;
        return 0;
      },
      &last_update);
  const auto edited = goals::update(db.get(), id, two, "2024-05-06 15:00:00", kToday);
  // The trace is switched off straight after the call, or later updates would overwrite
  // last_update.
  sqlite3_trace_v2(db.get(), 0, nullptr, nullptr);
  // Colour and finish_by are not in the patch and so must not appear in the statement, while
  // updated_at goes along with a real change.
  EXPECT_EQ(last_update, "UPDATE goal_tag SET name = ?1, note = ?2, updated_at = ?3 WHERE id = ?4");
  EXPECT_EQ(edited.name, "GARDEN");
  EXPECT_EQ(edited.note, "Before summer");
  EXPECT_EQ(edited.updated_at, "2024-05-06 15:00:00");

  goals::GoalPatch blank_colour;
  // A blank colour in an edit is refused; it neither clears the colour nor asks for an automatic
  // one.
  blank_colour.colour = "";
  EXPECT_EQ(failure_of([&] { goals::update(db.get(), id, blank_colour, kNow, kToday); }),
            "That color is not one the app knows.");

  // One of the three tasks is removed first. Deleting the goal must unlink it too, hence 3 and not
  // 2, or it would keep pointing at a goal that is gone.
  exec("UPDATE task SET status = 'removed', removed_at = 'r' WHERE id = " + std::to_string(created.tasks[1].id));
  EXPECT_EQ(goals::delete_goal(db.get(), id, "2024-05-06 16:00:00"), 3);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task WHERE goal_id IS NULL AND goal_scope IS NULL"), "3");
  // The journal names the goal by its uid, which still means something once the row and its id are
  // gone.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE kind = 'edited' AND field = 'goal' AND from_value = '" +
                   created.goal.uid + "' AND to_value IS NULL"),
            "3");
  EXPECT_EQ(failure_of([&] { goals::delete_goal(db.get(), id, kNow); }), "That goal no longer exists.");
}

TEST_F(GoalsDb, StatusTransitions) {
  struct Row {
    const char* from;
    // The statuses from which the caller allows the change. A goal already at the target is
    // returned as it is, even if its status is not listed, as the last row shows.
    std::vector<std::string_view> accepted;
    const char* to;
    std::string result;  // the status after, or the refusal
  } const rows[] = {
      {"active", {"active"}, "paused", "paused"},      {"paused", {"paused"}, "active", "active"},
      {"paused", {"active", "paused"}, "done", "done"}, {"done", {"active"}, "paused", "That goal is finished. Reopen it first."},
      {"done", {"paused"}, "active", "That goal is finished. Reopen it first."},
      {"paused", {"active"}, "paused", "paused"},
  };
  // The number keeps the names apart, so the clash rule cannot get in the way of the status rows.
  int n = 0;
  for (const Row& row : rows) {
    const auto goal = make("Goal " + std::to_string(++n)).goal;
    // The starting status is written straight to the table, since set_status is what is being
    // tested. finished_at is filled just for done, to match the status.
    exec(std::string("UPDATE goal_tag SET status = '") + row.from + "', finished_at = " +
         (std::string(row.from) == "done" ? "'x'" : "NULL") + " WHERE id = " + std::to_string(goal.id));
    std::string result;
    try {
      result = goals::set_status(db.get(), goal.id, row.accepted, row.to, "2024-05-06 15:00:00").status;
    } catch (const vx::Failure& failure) {
      result = failure.what();
    }
    EXPECT_EQ(result, row.result) << row.from << " to " << row.to;
  }
  const auto done = make("Write book").goal;
  goals::set_status(db.get(), done.id, {"active"}, "done", kNow);
  EXPECT_EQ(goals::reopen(db.get(), make("Other").goal.id, kNow).status, "active");  // no change, no refusal
  // The finished goal does not hold its name, so this create succeeds. The clash appears when the
  // old goal tries to become active again.
  make("write BOOK");
  EXPECT_EQ(failure_of([&] { goals::reopen(db.get(), done.id, kNow); }), "There is already a goal called write BOOK.");
  EXPECT_EQ(failure_of([&] { goals::set_status(db.get(), 999, {"active"}, "paused", kNow); }),
            "That goal no longer exists.");
}

TEST_F(GoalsDb, TheGoalFinishesAndReopensThroughTaskOperations) {
  const auto created = make("Garden", {"Dig"});
  const auto reminder = tasks::create_task_with(db.get(), [] {
    auto t = first_task("Buy seeds");
    t.kind = "reminder";
    t.due_date = "2024-05-07";
    t.due_time = "09:00";
    return t;
  }(), kNow, 0, false);
  // This covers the edit path; the refusal when a reminder is created with a goal has its own
  // test.
  EXPECT_EQ(failure_of([&] {
              tasks::TaskPatch patch;
              patch.goal_id = std::optional<std::int64_t>(created.goal.id);
              tasks::update_task(db.get(), reminder.id, patch, kNow, 0, false);
            }),
            "A reminder cannot join a goal.");

  // "Dig" is the goal's one task, so completing it finishes the goal in the same call, and the
  // outcome carries the finished goal for the caller to report.
  const auto outcome = tasks::complete_task(db.get(), created.tasks[0].id, {}, kNow, kToday, 0, false);
  ASSERT_TRUE(outcome.goal_finished);
  EXPECT_EQ(outcome.goal_finished->name, "Garden");
  EXPECT_EQ(status_of(created.goal.id), "done");

  // A task made done brings no work: the goal stays finished.
  tasks::LogDoneInput logged;
  logged.title = "Weeded";
  logged.goal_id = created.goal.id;
  const auto log = tasks::log_done(db.get(), logged, "2024-05-06 14:03:00", kToday, 0);
  EXPECT_EQ(status_of(created.goal.id), "done");
  // Taking the logged task back (open, then removed) leaves the goal finished too.
  tasks::set_status_as(db.get(), log.id, "todo", "2024-05-06 14:03:10", false, true);
  EXPECT_EQ(status_of(created.goal.id), "done");

  // New open work reopens it; a clash keeps it finished with the refusal in the reply.
  auto open_task = first_task("Mulch");
  open_task.goal_id = created.goal.id;
  // Unlike logging work already done, adding a task still to do brings open work, so the goal
  // turns active and the result says so.
  const auto reopened = tasks::create_task_with(db.get(), open_task, "2024-05-06 14:04:00", 0, false);
  ASSERT_TRUE(reopened.goal_reopened);
  EXPECT_EQ(status_of(created.goal.id), "active");

  const auto finished = make("Kitchen", {"Paint"}).goal;
  // A goal can be marked done by hand while "Paint" is still open; the open task does not block
  // it.
  goals::set_status(db.get(), finished.id, {"active"}, "done", kNow);
  make("KITCHEN");
  const auto loose = tasks::create_task_with(db.get(), first_task("Sand"), kNow, 0, false);
  // The same id is given twice and counts once. The move stands even though the goal cannot
  // reopen, because a refused reopen is reported in the result and not thrown.
  const auto moved = goals::move_tasks(db.get(), {loose.id, loose.id}, finished.id, "2024-05-06 14:05:00");
  EXPECT_EQ(goals::move_result_to_json(moved).dump(),
            R"({"moved":1,"goalReopened":null,"goalReopenRefused":"There is already a goal called KITCHEN, so the )"
            R"(finished one stays finished."})");
  EXPECT_EQ(status_of(finished.id), "done");
}

TEST_F(GoalsDb, MovingTasksIsAllOrNothing) {
  const auto garden = make("Garden").goal;
  const auto a = tasks::create_task_with(db.get(), first_task("A"), kNow, 0, false);
  const auto b = tasks::create_task_with(db.get(), first_task("B"), kNow, 0, false);
  auto child = first_task("Child");
  child.parent_id = a.id;
  const auto sub = tasks::create_task_with(db.get(), child, kNow, 0, false);
  // An empty list is no error: nothing is moved and nothing is refused.
  EXPECT_EQ(goals::move_tasks(db.get(), {}, garden.id, kNow).moved, 0);
  // Task a could be moved alone, but it comes first in both refused lists, so the count of linked
  // tasks below shows whether it was left moved by a half-done call.
  EXPECT_EQ(failure_of([&] { goals::move_tasks(db.get(), {a.id, sub.id}, garden.id, kNow); }),
            "A sub-task takes its goal from its task.");
  EXPECT_EQ(failure_of([&] { goals::move_tasks(db.get(), {a.id, 999}, garden.id, kNow); }),
            "That task no longer exists.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task WHERE goal_id IS NOT NULL"), "0");
  EXPECT_EQ(goals::move_tasks(db.get(), {a.id, b.id}, garden.id, kNow).moved, 2);
  // Task a is already in this goal, so it is not counted again.
  EXPECT_EQ(goals::move_tasks(db.get(), {a.id}, garden.id, kNow).moved, 0);
  // No goal as the target takes the task out of the one it is in.
  EXPECT_EQ(goals::move_tasks(db.get(), {a.id}, std::nullopt, kNow).moved, 1);
  EXPECT_EQ(scalar("SELECT goal_scope FROM task WHERE id = " + std::to_string(b.id)), "added");
  // Task a also has a row for joining the goal. The empty to_value picks out the one for leaving
  // it.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE field = 'goal' AND task_id = " + std::to_string(a.id) +
                   " AND to_value IS NULL AND from_value = '" + garden.uid + "'"),
            "1");
  // The limit applies to the length of the list before duplicates are dropped, since 2001 copies
  // of one id would otherwise count as a single task.
  std::vector<std::int64_t> many(2001, a.id);
  EXPECT_EQ(failure_of([&] { goals::move_tasks(db.get(), many, garden.id, kNow); }), "Too many tasks to move at once.");
}

TEST_F(GoalsDb, TheListOrdersCardsAndSummarisesFinishedGoals) {
  // The goals are made in a different order from the one expected, so creation order cannot pass
  // for the sort. Cards go by the nearest finish-by day, with undated goals last: 0 days, 14 days,
  // none.
  const auto later = make("Later").goal;
  const auto soon = make("Soon").goal;
  const auto none = make("No date", {"Someday only"}).goal;
  goals::GoalPatch by;
  by.finish_by = std::optional<std::string>("2024-05-20");
  goals::update(db.get(), later.id, by, kNow, kToday);
  by.finish_by = std::optional<std::string>("2024-05-06");
  goals::update(db.get(), soon.id, by, kNow, kToday);
  // A someday task still counts as open but is not offered as a next task, so this goal ends up
  // with an open count of 1 and an empty next list.
  exec("UPDATE task SET status = 'someday' WHERE goal_id = " + std::to_string(none.id));
  // The untimed task is created before the timed one on the same day, so it would come first by
  // id. The timed one must still lead the next list.
  const auto a = tasks::create_task_with(db.get(), [&] {
    auto t = first_task("Later task");
    t.goal_id = soon.id;
    t.due_date = "2024-05-08";
    return t;
  }(), kNow, 0, false);
  const auto b = tasks::create_task_with(db.get(), [&] {
    auto t = first_task("Timed task");
    t.goal_id = soon.id;
    t.due_date = "2024-05-08";
    t.due_time = "09:00";
    return t;
  }(), kNow, 0, false);
  const auto done = make("Finished", {"Only"});
  // Completing its one task moves this goal out of the cards and into the finished list, which is
  // why three cards remain of the four goals.
  tasks::complete_task(db.get(), done.tasks[0].id, {}, kNow, kToday, 0, false);

  const auto list = goals::list(db.get(), kToday);
  ASSERT_EQ(list.goals.size(), 3u);
  EXPECT_EQ(list.goals[0].goal.name, "Soon");
  EXPECT_EQ(list.goals[0].days_left, 0);
  EXPECT_EQ(list.goals[1].days_left, 14);
  EXPECT_EQ(list.goals[2].days_left, std::nullopt);
  EXPECT_TRUE(list.goals[2].next.empty());
  EXPECT_EQ(list.goals[2].counts.open, 1);
  ASSERT_EQ(list.goals[0].next.size(), 2u);
  EXPECT_EQ(list.goals[0].next[0].id, b.id);
  EXPECT_EQ(list.goals[0].next[1].id, a.id);
  ASSERT_EQ(list.finished.size(), 1u);
  EXPECT_EQ(list.finished[0].summary, "1 task done, 0 added later, moved 0 times");
  // Each count picks its own singular or plural, and 0 takes the plural: "4 tasks", "1 time" and,
  // above, "0 times".
  EXPECT_EQ(goals::finished_summary(4, 0, 1), "4 tasks done, 0 added later, moved 1 time");
  EXPECT_EQ(failure_of([&] { goals::list(db.get(), "2024-02-30"); }), "That date is not a real date.");
}

TEST_F(GoalsDb, TwoThreadsCreatingOneNameMakeOneGoal) {
  // The vector has its full size before the threads start, and each thread writes its own slot, so
  // no lock is needed.
  std::vector<std::string> results(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      // Each thread opens its own connection, so the two creates compete in the database as
      // separate writers and do not share one transaction.
      auto own = tasks::open_tasks_db();
      goals::GoalInput input;
      // The two spellings differ in case alone, so the loser has to be stopped by the lower-cased
      // comparison.
      input.name = i ? "Run a marathon" : "run a MARATHON";
      results[i] = failure_of([&] { goals::create(own.get(), input, kNow, kToday, 0, false); });
    });
  }
  // Both threads must be finished before the results and the table are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM goal_tag"), "1");
  // Either thread may win, so the check is that exactly one of them was refused.
  EXPECT_TRUE(results[0].empty() != results[1].empty()) << results[0] << " / " << results[1];
}

TEST_F(GoalsDb, TheGoalPageBuildsProgressStripGroupsAndTrail) {
  const auto created = make("Garden", {"Dig", "Plant", "Water"});
  const std::int64_t id = created.goal.id;
  const std::string a = std::to_string(created.tasks[0].id), b = std::to_string(created.tasks[1].id),
                    c = std::to_string(created.tasks[2].id);
  // The times are chosen late in the UTC evening so that they fall on the next day at UTC+1: 23:30
  // on the 20th becomes 00:30 on the 21st.
  exec("UPDATE goal_tag SET created_at = '2024-04-20 23:30:00' WHERE id = " + std::to_string(id));
  exec("UPDATE task SET status = 'done', done_at = '2024-05-05 10:00:00', timebox_min = 30 WHERE id = " + a);
  exec("UPDATE task SET due_date = '2024-05-10', due_time = '14:00', timebox_min = 60 WHERE id = " + b);
  // This task gets no length, which is what turns progress by time off, and its deadline lies
  // beyond its due date to show which of the two ends the strip.
  exec("UPDATE task SET due_date = '2024-05-10', deadline_date = '2024-05-20' WHERE id = " + c);
  // Task b is moved twice, from the 3rd to the 5th and then to the 10th, so both days it left
  // should show where it went.
  exec("INSERT INTO task_event (task_id, at, actor, kind, field, from_value, to_value) VALUES (" + b +
       ", '2024-05-05 23:30:00', 'person', 'moved', 'due_date', '2024-05-03', '2024-05-05'), (" + b +
       ", '2024-05-05 23:40:00', 'person', 'moved', 'due_date', '2024-05-05', '2024-05-10'), (" + a +
       ", '2024-05-05 10:00:00', 'person', 'done', 'status', 'todo', 'done')");

  EXPECT_EQ(failure_of([&] { goals::detail(db.get(), id, kToday, 961); }), "The computer's time zone was not understood.");
  EXPECT_EQ(failure_of([&] { goals::detail(db.get(), 999, kToday, 0); }), "That goal no longer exists.");
  test_support::ComputerZone zone(60);
  const auto page = goals::detail(db.get(), id, kToday, 60);
  EXPECT_EQ(page.started_on, "2024-04-21");  // 23:30 UTC at UTC+1
  // One of three tasks is done, and 33.3 is shown as 33.
  EXPECT_EQ(page.progress.percent, 33);
  EXPECT_FALSE(page.progress.by_time);  // 2 of 3 have a length
  EXPECT_EQ(page.progress.percent_by_time, std::nullopt);
  EXPECT_EQ(page.strip.from, "2024-04-21");
  EXPECT_EQ(page.strip.to, "2024-05-10");  // the latest task day, due date before deadline
  // The result of find_if is dereferenced without a check, so ask only for days inside the strip,
  // here 21 April to 10 May. The day is returned as a copy.
  const auto day = [&](const std::string& date) {
    return *std::find_if(page.strip.days.begin(), page.strip.days.end(), [&](const auto& d) { return d.date == date; });
  };
  EXPECT_EQ(day("2024-05-10").tasks.size(), 2u);
  // A move is kept under the day the task left, with the day it went to.
  EXPECT_EQ(day("2024-05-03").moved_from.at(0).to_date, "2024-05-05");
  EXPECT_EQ(day("2024-05-05").moved_from.at(0).to_date, "2024-05-10");
  EXPECT_TRUE(day("2024-05-06").today);
  ASSERT_EQ(page.groups.size(), 2u);
  EXPECT_EQ(page.groups[0].label, "To do");
  EXPECT_EQ(page.groups[0].tasks[0].task.id, created.tasks[1].id);  // 14:00 before the untimed one
  EXPECT_EQ(page.groups[1].label, "Done");
  ASSERT_EQ(page.trail.size(), 3u);
  // The trail runs newest first: the move at 23:40, the one at 23:30, then the finish at 10:00.
  // The journal kind "done" is shown as "finished".
  EXPECT_EQ(page.trail[0].kind, "moved");
  EXPECT_EQ(page.trail[0].day, "2024-05-06");  // 23:40 UTC at UTC+1
  EXPECT_EQ(page.trail[2].kind, "finished");
  const auto json = goals::detail_to_json(page);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The keys are compared in sequence, so the order in the reply is checked as well as the names.
  EXPECT_EQ(keys, (std::vector<std::string>{"goal", "startedOn", "daysLeft", "counts", "progress", "pace", "strip",
                                            "groups", "trail"}));

  // Made 200 days ago without a finish-by day or dated tasks: the last 120 days, up to today.
  const auto old = make("Old").goal;
  // 19 October to 6 May is 200 days. The strip is cut at its start and not at its end, so it runs
  // from 8 January to today, both days included.
  exec("UPDATE goal_tag SET created_at = '2023-10-19 08:00:00' WHERE id = " + std::to_string(old.id));
  const auto strip = goals::detail(db.get(), old.id, kToday, 0).strip;
  EXPECT_EQ(strip.days.size(), 120u);
  EXPECT_EQ(strip.to, kToday);
}

}  // namespace

namespace {

// Adds nothing to the fixture; it gives the tests about logged work and reminders a suite name of
// their own.
class LoggedWork : public GoalsDb {};

TEST_F(LoggedWork, UidOfAMissingGoalIsNone) {
  const auto goal = make("Garden").goal;
  EXPECT_EQ(goals::uid_of(db.get(), goal.id), goal.uid);
  // One goal exists in the fresh table, so the next id is free. An unknown id gives no value here
  // instead of a refusal.
  EXPECT_EQ(goals::uid_of(db.get(), goal.id + 1), std::nullopt);
}

// Each refusal of logging, in the order the checks run, and nothing written by any of them.
TEST_F(LoggedWork, RefusalsWriteNothing) {
  const auto goal = make("Garden").goal;
  const std::string before = scalar("SELECT COUNT(*) FROM task") + scalar("SELECT COUNT(*) FROM task_event");
  struct Row {
    const char* why;
    // Changes one thing in an otherwise valid call, through references to the input, the day and
    // the offset, so the refusal can come only from that change.
    std::function<void(tasks::LogDoneInput&, std::string&, std::int64_t&)> set;
    const char* refusal;
  } const rows[] = {
      {"offset", [](auto&, auto&, auto& offset) { offset = 961; }, "The computer's time zone was not understood."},
      {"title", [](auto& in, auto&, auto&) { in.title = "  "; }, "A task needs a title."},
      {"note", [](auto& in, auto&, auto&) { in.note = std::string(20001, 'n'); },
       "That is too long to keep with one task."},
      {"not a day", [](auto&, auto& today, auto&) { today = "2024-02-30"; }, "That date is not a real date."},
      {"yesterday", [](auto&, auto& today, auto&) { today = "2024-05-05"; },
       "Something already done can be logged for today only."},
      {"time", [](auto& in, auto&, auto&) { in.time = "24:00"; }, "That time is not a real time."},
      {"length", [](auto& in, auto&, auto&) { in.length_min = 1441; }, "A time box is between 1 minute and 24 hours."},
      {"category", [](auto& in, auto&, auto&) { in.category_id = 99; }, "That category no longer exists."},
      {"goal", [&](auto& in, auto&, auto&) { in.goal_id = goal.id + 1; }, "That goal no longer exists."},
      {"later today", [](auto& in, auto&, auto&) { in.time = "14:03"; }, "That time has not come yet today."},
  };
  // Input, day and offset are built anew for each row, or a bad value from one row would carry
  // over and be refused again in the next.
  for (const Row& row : rows) {
    tasks::LogDoneInput input;
    input.title = "Weeded";
    std::string today = kToday;
    std::int64_t offset = 0;
    row.set(input, today, offset);
    EXPECT_EQ(failure_of([&] { tasks::log_done(db.get(), input, kNow, today, offset); }), row.refusal) << row.why;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task") + scalar("SELECT COUNT(*) FROM task_event"), before);

  // The limits themselves are accepted: a note of 20000, an offset of 960, the current minute.
  tasks::LogDoneInput input;
  input.title = "Weeded";
  input.note = std::string(20000, 'n');
  // kNow falls within 14:02, so this is the latest time accepted today, and 14:03 in the table
  // above is one minute too late.
  input.time = "14:02";
  EXPECT_EQ(failure_of([&] { tasks::log_done(db.get(), input, kNow, kToday, 0); }), "");
  // At 960 minutes east, 14:02 UTC on the 6th is already 06:02 on the 7th, so the 7th is today
  // there and is accepted.
  EXPECT_EQ(failure_of([&] { tasks::log_done(db.get(), {"Late", "", {}, {}, {}, {}}, kNow, "2024-05-07", 960); }), "");
}

TEST_F(LoggedWork, AFinishedGoalTakesItAndStaysFinished) {
  const auto made = make("Garden", {"Dig"});
  tasks::complete_task(db.get(), made.tasks[0].id, {}, kNow, kToday, 0, false);
  ASSERT_EQ(status_of(made.goal.id), "done");
  // Kept to show that logging does not move the moment of finishing. There is one goal in the
  // table, so no id is needed.
  const std::string finished_at = scalar("SELECT finished_at FROM goal_tag");

  tasks::LogDoneInput input;
  input.title = "Weeded";
  input.goal_id = made.goal.id;
  input.length_min = 20;
  const auto logged = tasks::log_done(db.get(), input, "2024-05-06 14:10:00", kToday, 0);
  EXPECT_EQ(logged.goal_id, made.goal.id);
  EXPECT_EQ(logged.goal_scope, "added");
  EXPECT_EQ(logged.timebox_min, 20);
  // A length without a time sets how long the work took but no start for its time box.
  EXPECT_EQ(logged.timebox_start, std::nullopt);
  EXPECT_EQ(status_of(made.goal.id), "done");
  EXPECT_EQ(scalar("SELECT finished_at FROM goal_tag"), finished_at);
  const auto tally = goals::counts(db.get(), made.goal.id);
  // "Dig" and the logged task are both done, but only the logged one joined after the goal was
  // made.
  EXPECT_EQ(tally.done, 2);
  EXPECT_EQ(tally.added_later, 1);
  // COALESCE is needed because joining text with NULL gives NULL in SQLite, which would lose the
  // whole row. Logging writes two journal rows with the same time, so they are ordered by id.
  EXPECT_EQ(column("SELECT kind || ':' || COALESCE(field, '') || ':' || COALESCE(to_value, '') || '@' || at FROM "
                   "task_event WHERE task_id = " +
                   std::to_string(logged.id) + " ORDER BY id"),
            (std::vector<std::string>{"created::typed@2024-05-06 14:10:00", "done:status:done@2024-05-06 14:10:00"}));
}

}  // namespace

namespace {

// A reminder item is never part of a goal's work.
TEST_F(LoggedWork, ReminderItemsStayOutOfGoals) {
  const auto made = make("Garden", {"Dig"});
  auto reminder = first_task("Buy seeds");
  reminder.kind = "reminder";
  reminder.due_date = "2024-05-07";
  reminder.due_time = "09:00";
  reminder.goal_id = made.goal.id;
  EXPECT_EQ(failure_of([&] { tasks::create_task_with(db.get(), reminder, kNow, 0, false); }),
            "A reminder cannot join a goal.");

  // A reminder item linked to a goal by an older build stays out of its next tasks, its page and its progress.
  goals::delete_goal(db.get(), made.goal.id, kNow);
  const auto open = make("Kitchen", {"Paint"});
  // The goal is cleared first, or this create would be refused like the one above.
  reminder.goal_id.reset();
  const auto item = tasks::create_task_with(db.get(), reminder, kNow, 0, false);
  // The link is written straight to the table because the task operations refuse it. A sort of -1
  // would put the reminder ahead of "Paint" in ascending order, so it would be noticed if it were
  // not left out.
  exec("UPDATE task SET goal_id = " + std::to_string(open.goal.id) + ", goal_scope = 'added', sort = -1 WHERE id = " +
       std::to_string(item.id));
  const auto listed = goals::list(db.get(), kToday);
  ASSERT_EQ(listed.goals.size(), 1u);
  ASSERT_EQ(listed.goals[0].next.size(), 1u);
  EXPECT_EQ(listed.goals[0].next[0].title, "Paint");
  const auto page = goals::detail(db.get(), open.goal.id, kToday, 0);
  // With the reminder counted the total would be 2, and the percentage would depend on something
  // that is not the goal's work.
  EXPECT_EQ(page.progress.tasks_total, 1);
  ASSERT_EQ(page.groups.size(), 1u);
  ASSERT_EQ(page.groups[0].tasks.size(), 1u);
  EXPECT_EQ(page.groups[0].tasks[0].task.title, "Paint");
}

}  // namespace
