// Completing, status changes, start now and the undo steps, on real database files with given now stamps.
#include "tasks/tasks_lifecycle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/computer_zone.hpp"
#include "support/log_watch.hpp"
#include "tasks/goals.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_removal.hpp"
#include "tasks/tasks_status.hpp"

namespace {

using tasks_fixture::failure_of;

// The day is passed apart from the UTC stamp, as the computer sees it. At the offset of 60 minutes
// used by complete, 12:00 UTC is 13:00 on the same day.
constexpr const char* kToday = "2024-03-06";
constexpr const char* kNow = "2024-03-06 12:00:00";

class Lifecycle : public tasks_fixture::TasksDb {
 protected:
  // A top-level task created on 1 March; the extra columns and values follow the common ones.
  void task(int id, const std::string& extra_columns = "", const std::string& extra_values = "") {
    exec("INSERT INTO task (id, uid, title, created_at, updated_at" + extra_columns + ") VALUES (" +
         std::to_string(id) + ", 'uid" + std::to_string(id) + "', 'Task " + std::to_string(id) +
         "', '2024-03-01 08:00:00', '2024-03-01 08:00:00'" + extra_values + ")");
  }
  // One line per event, oldest first, as kind/field/from/to/at with NULL shown as nothing. The
  // stamp is part of the line, so a test also checks that the given now was written and not the
  // real clock.
  std::string events(int id) {
    std::string out;
    for (const auto& row : column("SELECT kind || '/' || COALESCE(field, '') || '/' || COALESCE(from_value, '') || "
                                  "'/' || COALESCE(to_value, '') || '/' || at FROM task_event WHERE task_id = " +
                                  std::to_string(id) + " ORDER BY id"))
      out += row + "\n";
    return out;
  }
  tasks::CompleteOutcome complete(int id, tasks::CompleteInput input = {}, const char* now = kNow,
                                  const char* today = kToday,
                                  std::optional<std::chrono::steady_clock::time_point> pressed = std::nullopt) {
    return tasks::complete_task(db.get(), id, input, now, today, 60, false, pressed);
  }
};

struct RollCase {
  const char* name;
  const char* anchor;     // empty: no repeat rule
  const char* due;        // empty: no due date
  const char* until;      // empty: none
  const char* live_due;   // the live task's due date afterwards; empty when it is done for good
};

class RollOver : public Lifecycle, public ::testing::WithParamInterface<RollCase> {};

TEST_P(RollOver, WritesTheRoundAndMovesTheSeries) {
  const RollCase& c = GetParam();
  // An empty until must become NULL and not an empty string, and the same goes for due below. The
  // task row points at this rule, so the rule is stored first.
  exec(std::string("INSERT INTO repeat_rule (id, kind, every, anchor, until_date) VALUES (1, 'daily', 1, '") +
       c.anchor + "', " + (*c.until ? std::string("'") + c.until + "'" : "NULL") + ")");
  task(1, ", repeat_id, due_date, due_time",
       std::string(", 1, ") + (*c.due ? std::string("'") + c.due + "'" : "NULL") + ", '09:00'");
  exec("INSERT INTO task (id, uid, parent_id, title, status, done_at, created_at, updated_at) VALUES (2, 's', 1, "
       "'Step', 'done', '2024-03-05 10:00:00', 'c', 'c')");
  tasks::CompleteInput input;
  input.note = "  went well  ";
  const auto outcome = complete(1, input);
  ASSERT_TRUE(outcome.done);
  if (*c.live_due) {
    // The live row keeps its id and moves on, while the finished round is stored as a new row, so
    // id 1 still names the open task.
    ASSERT_TRUE(outcome.record_id && *outcome.record_id != 1);
    const std::string copy = std::to_string(*outcome.record_id);
    EXPECT_EQ(outcome.next_due, c.live_due);
    EXPECT_EQ(scalar("SELECT status || ' ' || due_date || ' ' || COALESCE(done_at, '-') FROM task WHERE id = 1"),
              std::string("todo ") + c.live_due + " -");
    // The copy keeps the old due day but has neither rule nor parent, so it cannot start rounds of
    // its own.
    EXPECT_EQ(scalar("SELECT status || ' ' || due_date || ' ' || done_at || ' ' || COALESCE(repeat_id, '-') || ' ' "
                     "|| COALESCE(parent_id, '-') FROM task WHERE id = " + copy),
              std::string("done ") + c.due + " " + kNow + " - -");
    // The note belongs to the round that was done, so it hangs on the copy, trimmed.
    EXPECT_EQ(scalar("SELECT task_id || ' ' || note FROM completion"), copy + " went well");
    // The repeat_of event names the live task by uid; it is what ties the copy to its series.
    EXPECT_EQ(events(*outcome.record_id),
              std::string("created/repeat_of//uid1/") + kNow + "\ndone/status/todo/done/" + kNow + "\n");
    // The shift of the live task is filed as done on the field due, not as moved, so the journal
    // does not show it as a move.
    EXPECT_EQ(events(1), std::string("done/due/") + c.due + "/" + c.live_due + "/" + kNow + "\n");
    EXPECT_EQ(events(2), std::string("status/status/done/todo/") + kNow + "\n");  // the step starts over
    EXPECT_EQ(scalar("SELECT status FROM task WHERE id = 2"), "todo");
  } else {
    // With no next round there is no copy: the row itself becomes the record and takes the note.
    EXPECT_EQ(outcome.record_id, 1);
    EXPECT_EQ(outcome.next_due, std::nullopt);
    EXPECT_EQ(scalar("SELECT status || ' ' || done_at FROM task WHERE id = 1"), std::string("done ") + kNow);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM task"), "2");
    EXPECT_EQ(events(1), std::string("done/status/todo/done/") + kNow + "\n");
    EXPECT_EQ(scalar("SELECT task_id || ' ' || note FROM completion"), "1 went well");
  }
}

// All cases finish on 6 March. From 4 March, fixed steps one day to the 5th, even though that has
// passed. Catch_up takes the first round after today, the 7th, and after_done counts a day from
// the completion, also the 7th. Without a due date there is nothing to step from, and with an end
// on the 4th the 5th falls outside the rule, so both finish for good.
INSTANTIATE_TEST_SUITE_P(
    Anchors, RollOver,
    ::testing::Values(RollCase{"Fixed", "fixed", "2024-03-04", "", "2024-03-05"},
                      RollCase{"CatchUp", "catch_up", "2024-03-04", "", "2024-03-07"},
                      RollCase{"AfterDone", "after_done", "2024-03-04", "", "2024-03-07"},
                      RollCase{"NoDueDate", "catch_up", "", "", ""},
                      RollCase{"RuleEnded", "fixed", "2024-03-04", "2024-03-04", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, OpenSubTasksHoldTheTaskUntilAsked) {
  task(1);
  // Task 3 is a grandchild, so the count must go through the whole tree, while the removed task 4
  // must stay out of it.
  exec("INSERT INTO task (id, uid, parent_id, title, status, created_at, updated_at, removed_at) VALUES (2, 'b', 1, "
       "'A', 'todo', 'c', 'c', NULL), (3, 'c', 2, 'B', 'waiting', 'c', 'c', NULL), (4, 'd', 1, 'C', 'removed', 'c', "
       "'c', 'r')");
  const auto held = complete(1);
  EXPECT_FALSE(held.done);
  EXPECT_EQ(held.open_subtasks, 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event"), "0");
  tasks::CompleteInput all;
  all.complete_children = true;
  const auto done = complete(1, all);
  EXPECT_TRUE(done.done);
  EXPECT_EQ(done.completed_subtasks, 2);
  // Deepest first, so no task is done while one below it is still open.
  EXPECT_EQ(column("SELECT task_id || ' ' || from_value FROM task_event ORDER BY id"),
            (std::vector<std::string>{"3 waiting", "2 todo", "1 todo"}));
  EXPECT_EQ(scalar("SELECT status FROM task WHERE id = 4"), "removed");
}

TEST_F(Lifecycle, RefusalsWriteNothing) {
  task(1, ", kind", ", 'reminder'");
  task(2, ", status, removed_at", ", 'removed', 'r'");
  task(3);
  tasks::CompleteInput noted;
  noted.note = "x";
  tasks::CompleteInput long_note;
  long_note.note = std::string(20001, 'a');
  tasks::CompleteInput eleven;
  eleven.attachments.assign(11, {"link", "site", "https://example.invalid", 0});
  EXPECT_EQ(failure_of([&] { complete(1, noted); }), "A reminder has no notes.");
  EXPECT_EQ(failure_of([&] { complete(2); }), "That task was removed. Restore it first.");
  EXPECT_EQ(failure_of([&] { complete(3, long_note); }), "That is too long to keep with one task.");
  EXPECT_EQ(failure_of([&] { complete(3, eleven); }), "A note can keep up to 10 files.");
  EXPECT_EQ(failure_of([&] { tasks::complete_task(db.get(), 3, {}, kNow, kToday, 961, false); }),
            "The computer's time zone was not understood.");
  EXPECT_EQ(failure_of([&] { complete(3, {}, kNow, "2024-02-30"); }), "That date is not a real date.");
  EXPECT_EQ(failure_of([&] { complete(99); }), "That task no longer exists.");
  // Two counts read as text and joined, so "00" means both tables are empty.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event") + scalar("SELECT COUNT(*) FROM completion"), "00");
  // One letter shorter the note is taken, which also shows that the refusals left task 3 open.
  long_note.note.pop_back();
  EXPECT_TRUE(complete(3, long_note).done);  // exactly 20000 characters
}

TEST_F(Lifecycle, CompletingTheLastTaskFinishesItsGoalAndReopeningClimbsBack) {
  exec("INSERT INTO goal_tag (id, uid, name, status, created_at, updated_at) VALUES (1, 'g1', 'Move house', "
       "'active', 'c', 'c')");
  task(1, ", goal_id", ", 1");
  exec("INSERT INTO task (id, uid, parent_id, title, status, created_at, updated_at) VALUES (2, 'b', 1, 'Pack', "
       "'todo', 'c', 'c'), (3, 'c', 2, 'Boxes', 'todo', 'c', 'c')");
  tasks::CompleteInput all;
  all.complete_children = true;
  EXPECT_EQ(complete(3).goal_finished, std::nullopt);  // a sub-task never finishes a goal
  // Task 3 is done by now but 2 is still open, so the flag is needed for the goal's one top-level
  // task to finish.
  const auto finished = complete(1, all);
  ASSERT_TRUE(finished.goal_finished);
  EXPECT_EQ(finished.goal_finished->name, "Move house");
  EXPECT_EQ(scalar("SELECT status || ' ' || finished_at FROM goal_tag WHERE id = 1"), std::string("done ") + kNow);

  // Reopening the deepest step reopens both done parents and then the goal.
  const auto reopened = tasks::set_status_as(db.get(), 3, "todo", "2024-03-06 12:10:00", false, false);
  EXPECT_EQ(column("SELECT id || ' ' || status FROM task ORDER BY id"),
            (std::vector<std::string>{"1 todo", "2 todo", "3 todo"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE kind = 'reopened'"), "3");
  ASSERT_TRUE(reopened.goal_reopened);
  EXPECT_EQ(scalar("SELECT status FROM goal_tag WHERE id = 1"), "active");

  // Done again, and an open goal of the same name now keeps the finished one finished.
  complete(1, all, "2024-03-06 12:20:00");
  // The second goal takes the name while the first is finished. Two open goals with one name are
  // refused, so goal 1 can no longer reopen.
  exec("INSERT INTO goal_tag (id, uid, name, status, created_at, updated_at) VALUES (2, 'g2', 'Move house', "
       "'active', 'c', 'c')");
  const auto refused = tasks::set_status_as(db.get(), 1, "waiting", "2024-03-06 12:30:00", false, false);
  // The task's own change still goes through; a goal that cannot reopen is reported beside it and
  // does not undo it.
  EXPECT_EQ(refused.status, "waiting");
  EXPECT_EQ(refused.goal_reopen_refused,
            "There is already a goal called Move house, so the finished one stays finished.");
  EXPECT_EQ(scalar("SELECT status FROM goal_tag WHERE id = 1"), "done");
}

TEST_F(Lifecycle, StatusRefusalsAndAnEarlierRoundOfALiveSeries) {
  exec("INSERT INTO repeat_rule (id, kind, every, anchor) VALUES (1, 'daily', 1, 'catch_up')");
  task(1, ", repeat_id, due_date", ", 1, '2024-03-06'");
  const auto round = complete(1, {}, "2024-03-06 12:00:00");
  const std::int64_t copy = *round.record_id;
  const auto set = [&](std::int64_t id, const char* status, const char* now, bool undo = false) {
    return failure_of([&] { tasks::set_status_as(db.get(), id, status, now, false, undo); });
  };
  EXPECT_EQ(set(1, "done", kNow), "Use Complete to mark a task done, so its sub-tasks and note are handled.");
  EXPECT_EQ(set(1, "removed", kNow), "Use Remove to remove a task.");
  EXPECT_EQ(set(1, "Waiting", kNow), "That status is not one the app knows.");
  EXPECT_EQ(set(copy, "todo", "2024-03-06 12:01:30"),
            "That is an earlier round of a repeating task. Its next round is already in your list, so this one stays "
            "done.");
  // The undo flag lifts the refusal for two minutes: at 121 seconds the answer is the same
  // sentence, at 90 the copy opens.
  EXPECT_EQ(set(copy, "todo", "2024-03-06 12:02:01", true), set(copy, "todo", "2024-03-06 12:01:30"));
  EXPECT_EQ(set(copy, "todo", "2024-03-06 12:01:30", true), "");
  EXPECT_EQ(tasks::set_status_as(db.get(), 1, " waiting ", kNow, false, false).status, "waiting");
}

struct StartCase {
  const char* name;
  const char* status;
  const char* undo_at;  // seconds after the start at 12:00:00
  bool undone;
};

class StartNow : public Lifecycle, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartNow, AndItsUndoAtTheWindowsEdges) {
  const StartCase& c = GetParam();
  task(1, ", status", std::string(", '") + c.status + "'");
  // Three reminders in different states: one that has fired but is unanswered, one counted from
  // the deadline, and one with neither an offset nor a base that has yet to fire.
  exec("INSERT INTO reminder (task_id, offset_min, fire_at, fired_at, created_at, base) VALUES "
       "(1, 10, '2024-03-06 11:50:00', '2024-03-06 11:50:00', 'c', 'start'),"
       "(1, 30, '2024-03-07 08:30:00', NULL, 'c', 'deadline'),"
       "(1, NULL, '2024-03-06 18:00:00', NULL, 'c', NULL)");
  const auto started = tasks::start_now(db.get(), 1, "2024-03-06 12:00:00", false);
  EXPECT_EQ(started.previous_status, c.status);
  // Starting answers the first and the third. The one counted from the deadline is left alone.
  EXPECT_EQ(started.answered, 2);
  EXPECT_EQ(started.task.status, "in_progress");
  // The first keeps its own fired_at of 11:50 and gets just the acknowledgement; the third gets
  // both stamps from now, so it counts as fired before its 18:00 comes.
  EXPECT_EQ(column("SELECT COALESCE(fired_at, '-') || ' ' || COALESCE(acknowledged_at, '-') FROM reminder ORDER BY "
                   "id"),
            (std::vector<std::string>{"2024-03-06 11:50:00 2024-03-06 12:00:00", "- -",
                                      "2024-03-06 12:00:00 2024-03-06 12:00:00"}));
  const std::string error =
      failure_of([&] { tasks::undo_start_now(db.get(), 1, c.status, c.undo_at); });
  if (!c.undone) {
    EXPECT_EQ(error, "That can no longer be undone.");
    EXPECT_EQ(scalar("SELECT status FROM task WHERE id = 1"), "in_progress");
    return;
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(scalar("SELECT status FROM task WHERE id = 1"), c.status);
  // The event of the start is erased, not answered by a second one, so a start taken back does not
  // stay in the journal.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task_event WHERE to_value = 'in_progress'"), "0");
  // Undo restores what each row held before: the first had really fired, so its fired_at stays,
  // while the third loses both stamps and is waiting for 18:00 again.
  EXPECT_EQ(column("SELECT COALESCE(fired_at, '-') || ' ' || COALESCE(acknowledged_at, '-') FROM reminder ORDER BY "
                   "id"),
            (std::vector<std::string>{"2024-03-06 11:50:00 -", "- -", "- -"}));
}

// 120 seconds is inside the window and 121 is not. A clock that reads one second before the start
// is refused too, so a negative age does not pass as recent. A task that was already in progress
// can be undone as well.
INSTANTIATE_TEST_SUITE_P(Edges, StartNow,
                         ::testing::Values(StartCase{"TodoAtOnce", "todo", "2024-03-06 12:00:00", true},
                                           StartCase{"SomedayAt120s", "someday", "2024-03-06 12:02:00", true},
                                           StartCase{"WaitingAt121s", "waiting", "2024-03-06 12:02:01", false},
                                           StartCase{"InProgressAt90s", "in_progress", "2024-03-06 12:01:30", true},
                                           StartCase{"ClockBefore", "todo", "2024-03-06 11:59:59", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, UndoCreatedErasesOnlyWhatNothingGrewOn) {
  for (int id : {1, 2, 3, 4, 5}) task(id);
  // The tasks differ in what has happened to them: 1 got a new status, 2 a note, 3 an edit event,
  // 4 its creation event, and 5 was done. A note or a done state is worth keeping.
  exec("UPDATE task SET status = 'someday' WHERE id = 1;"
       "INSERT INTO completion (task_id, note, created_at) VALUES (2, 'n', 'c');"
       "INSERT INTO task_event (task_id, at, kind, field) VALUES (3, '2024-03-02 09:00:00', 'edited', 'title');"
       "INSERT INTO task_event (task_id, at, kind) VALUES (4, '2024-03-01 08:00:00', 'created');"
       "UPDATE task SET status = 'done', done_at = 'd' WHERE id = 5;");
  // Tasks 1, 3 and 4 are erased for good; 2 and 5 are marked removed instead. The unknown id 99 is
  // passed over without stopping the rest.
  tasks::undo_created(db.get(), {1, 2, 3, 4, 5, 99}, kNow, false);
  // An edit of the task's own fields (3) adds nothing that would be lost with it.
  EXPECT_EQ(column("SELECT id || ' ' || status FROM task ORDER BY id"),
            (std::vector<std::string>{"2 removed", "5 removed"}));
}

TEST_F(Lifecycle, UndoRoundErasesTheCopyOfALiveSeriesElseKeepsItRestorable) {
  exec("INSERT INTO repeat_rule (id, kind, every, anchor) VALUES (1, 'daily', 1, 'catch_up')");
  task(1, ", repeat_id, due_date", ", 1, '2024-03-06'");
  tasks::CompleteInput noted;
  noted.note = "first round";
  const std::int64_t copy = *complete(1, noted).record_id;
  tasks::undo_round(db.get(), copy, kNow, false);
  // The copy goes entirely, and its note with it, because the live task still stands for the
  // series.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task WHERE id = " + std::to_string(copy)), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM completion"), "0");
  tasks::undo_round(db.get(), copy, kNow, false);  // already gone: nothing to do

  const std::int64_t second = *complete(1, {}, "2024-03-06 12:05:00").record_id;
  // With the rule taken off, task 1 no longer runs the series, so the next undo must keep the copy
  // as a removed row.
  exec("UPDATE task SET repeat_id = NULL WHERE id = 1");
  tasks::undo_round(db.get(), second, "2024-03-06 12:06:00", false);
  EXPECT_EQ(scalar("SELECT status FROM task WHERE id = " + std::to_string(second)), "removed");
  EXPECT_EQ(tasks::restore_task(db.get(), second, "2024-03-06 12:07:00", false).status, "todo");
}

// The undo of a repeating task's completion is one step: whole, or (when its second write fails) not at all, so
// that the store never holds two open copies of the task.
TEST_F(Lifecycle, UndoingARepeatingCompletionIsWholeOrNothing) {
  struct Case { const char* name; const char* fault; const char* open; std::size_t rows; };
  // In the second case a temporary trigger refuses changes of due_date. The copy must then still
  // be there, done, beside the live task on 7 March, which makes two rows and one open one.
  for (const Case& c : {Case{"whole", "", "1 todo 2024-03-06 09:00", 1},
                        Case{"the live task's day cannot be written",
                             "CREATE TEMP TRIGGER broken BEFORE UPDATE OF due_date ON task "
                             "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END",
                             "1 todo 2024-03-07 09:00", 2}}) {
    SCOPED_TRACE(c.name);
    // The trigger goes first, since the completion in the set-up moves due_date too. Rows that
    // point at others are deleted before those they point at.
    exec("DROP TRIGGER IF EXISTS broken; DELETE FROM completion; DELETE FROM task_event; DELETE FROM task;"
         "DELETE FROM repeat_rule;"
         "INSERT INTO repeat_rule (id, kind, every, anchor) VALUES (1, 'daily', 1, 'catch_up')");
    task(1, ", repeat_id, due_date, due_time", ", 1, '2024-03-06', '09:00'");
    const std::int64_t copy = *complete(1).record_id;
    // Set only now, because completing the round had to write the day itself.
    if (*c.fault) exec(c.fault);
    const tasks::DatePair before{"2024-03-06", "09:00"};
    try {
      const auto live = tasks::undo_repeating_completion(db.get(), copy, before, "2024-03-06 12:01:00", 60, false);
      EXPECT_FALSE(*c.fault) << "the undo went through";
      ASSERT_TRUE(live);
      EXPECT_EQ(live->due_date, "2024-03-06");
    } catch (const std::exception& failure) {
      EXPECT_TRUE(*c.fault) << failure.what();
    }
    EXPECT_EQ(column("SELECT id || ' ' || status || ' ' || due_date || ' ' || due_time FROM task WHERE status NOT IN "
                     "('done', 'removed')"),
              std::vector<std::string>{c.open});
    EXPECT_EQ(column("SELECT id FROM task").size(), c.rows);
  }
}

// Presses of one completion reach the store one after another; those that arrived a few seconds after the answer
// to a round, with what it holds, are that round's press, whenever a worker came to run them; a later one (or one
// with another note) completes the next round.
TEST_F(Lifecycle, PressesAtOnceOnARepeatingTaskCompleteOneRound) {
  exec("INSERT INTO repeat_rule (id, kind, every, anchor) VALUES (1, 'daily', 1, 'fixed')");
  task(1, ", repeat_id, due_date", ", 1, '2024-03-06'");
  tasks::CompleteInput noted;
  noted.note = "fed";
  const auto first = complete(1, noted, "2024-03-06 12:00:00");
  // `after`: seconds from the answer before it to the press's arrival; `at`: when a worker ran it.
  struct Press { int after; const char* at; const char* note; bool same_round; const char* due_after; };
  // The first three rows are the same press as the round: the trimmed note is equal and they
  // arrived within seconds of the answer. The third ran nine seconds later but arrived after one,
  // and arrival counts. "fed twice" is another note, so it completes 7 March; sent again after six
  // seconds, it completes 8 March.
  for (const Press& p : {Press{0, "2024-03-06 12:00:00", "fed", true, "2024-03-07"},
                         Press{4, "2024-03-06 12:00:05", " fed ", true, "2024-03-07"},
                         Press{1, "2024-03-06 12:00:09", "fed", true, "2024-03-07"},  // queued behind slow work
                         Press{0, "2024-03-06 12:00:05", "fed twice", false, "2024-03-08"},
                         Press{6, "2024-03-06 12:00:11", "fed twice", false, "2024-03-09"}}) {
    tasks::CompleteInput again;
    again.note = p.note;
    const auto outcome = complete(1, again, p.at, kToday, std::chrono::steady_clock::now() + std::chrono::seconds(p.after));
    EXPECT_TRUE(outcome.done) << p.at;
    EXPECT_EQ(outcome.record_id == first.record_id, p.same_round) << p.at << " " << p.note;
    EXPECT_EQ(scalar("SELECT due_date FROM task WHERE id = 1"), p.due_after) << p.at << " " << p.note;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM completion"), "3");
}

TEST_F(Lifecycle, ARoundKeepsANoteSentAgainOnce) {
  const auto folder = tasks::tasks_db_path().parent_path() / "task-files";
  std::filesystem::create_directories(folder);
  int copies = 0;
  // A kept copy of a file with these bytes, as the command makes one for every press.
  auto copy = [&](const std::string& bytes) {
    // The name is 32 characters long before its ending and differs by its last digit, so up to ten
    // copies stay apart; the steps below make five.
    const std::string stored = std::string(31, '0') + std::to_string(++copies % 10) + ".txt";
    std::ofstream(folder / stored, std::ios::binary) << bytes;
    return tasks::AttachmentInput{"file", "receipt.txt", stored, static_cast<std::int64_t>(bytes.size())};
  };
  task(1);
  complete(1);
  struct Step {
    const char* note;
    bool said;
    std::optional<std::string> file;
    bool added;
  };
  // A note counts as sent before when its trimmed text and said flag match one already kept, and a
  // file when its bytes do, whatever its stored name. A step adds something as soon as one part is
  // new: "Paid" with "one" adds nothing, with "three" it does.
  for (const Step& step : {Step{"Paid", false, {}, true}, Step{" Paid ", false, {}, false},
                           Step{"Paid", true, {}, true}, Step{"Paid late", false, {}, true},
                           Step{"", false, "one", true}, Step{"", false, "one", false}, Step{"", false, "two", true},
                           Step{"Paid", false, "one", false}, Step{"Paid", false, "three", true}}) {
    std::vector<tasks::AttachmentInput> files;
    if (step.file) files.push_back(copy(*step.file));
    EXPECT_EQ(tasks::add_completion_note(db.get(), 1, step.note, step.said, files, kNow), step.added)
        << step.note << " " << step.file.value_or("");
  }
  // The file-only steps leave no note row; the last "Paid0" came with the new file "three".
  EXPECT_EQ(column("SELECT note || said FROM completion ORDER BY id"),
            (std::vector<std::string>{"Paid0", "Paid1", "Paid late0", "Paid0"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM attachment"), "3");

  // Done again later, the task's new round takes the same note.
  tasks::set_status_as(db.get(), 1, "todo", kNow, false, true);
  complete(1, {}, "2024-03-06 12:05:00");
  // Repeats are looked for within one round, so the "Paid" of the round before does not block this
  // one.
  EXPECT_TRUE(tasks::add_completion_note(db.get(), 1, "Paid", false, {}, "2024-03-06 12:06:00"));
}

TEST_F(Lifecycle, NotesOnDoneTasksAndLoggedWork) {
  task(1);
  EXPECT_EQ(failure_of([&] { tasks::add_completion_note(db.get(), 1, "x", false, {}, kNow); }),
            "Mark the task done first.");
  complete(1);
  tasks::add_completion_note(db.get(), 1, "   ", false, {}, kNow);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM completion"), "0");
  tasks::add_completion_note(db.get(), 1, " later ", true, {{"link", " Site ", "https://a.invalid", 0}}, kNow);
  EXPECT_EQ(scalar("SELECT note || said FROM completion"), "later1");
  EXPECT_EQ(scalar("SELECT name FROM attachment"), "Site");

  // 00:30 local on 5 March with the clock an hour ahead of UTC.
  const test_support::ComputerZone east(60);
  const char* night = "2024-03-04 23:30:10";
  tasks::LogDoneInput log;
  log.title = "Ran";
  log.time = "00:15";
  log.length_min = 30;
  log.note = "  ";
  const auto logged = tasks::log_done(db.get(), log, night, "2024-03-05", 60);
  // 00:15 on 5 March, one hour east, is 23:15 UTC on the 4th, while due_date keeps the local day.
  EXPECT_EQ(logged.done_at, "2024-03-04 23:15:00");
  EXPECT_EQ(logged.due_date, "2024-03-05");
  EXPECT_EQ(logged.timebox_start, "00:15");
  EXPECT_EQ(logged.began, "logged");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM completion"), "1");
  log.time = "00:31";
  EXPECT_EQ(failure_of([&] { tasks::log_done(db.get(), log, night, "2024-03-05", 60); }),
            "That time has not come yet today.");
  // The time is compared by the minute: at 00:30:10, 00:30 has come and 00:31 has not.
  log.time = "00:30";
  EXPECT_EQ(failure_of([&] { tasks::log_done(db.get(), log, night, "2024-03-05", 60); }), "");
  // The clock is at 4 March in UTC but 5 March locally, and the local day decides.
  EXPECT_EQ(failure_of([&] { tasks::log_done(db.get(), log, night, "2024-03-04", 60); }),
            "Something already done can be logged for today only.");
}

// Faults injected in the database itself: a trigger that refuses the goal's update or the reminder rebuild, and a
// commit hook that turns the commit into a rollback. None of them may leave any part of the completion behind.
class CompletionFaults : public Lifecycle {
 protected:
  // Task 1 is the one task of its goal, so completing it updates the goal; task 2 repeats and has
  // a reminder, so completing it rebuilds that. The snapshot comes last, after all rows are in.
  void SetUp() override {
    Lifecycle::SetUp();
    exec("INSERT INTO goal_tag (id, uid, name, status, created_at, updated_at) VALUES (1, 'g', 'Garden', 'active', "
         "'c', 'c');"
         "INSERT INTO repeat_rule (id, kind, every, anchor) VALUES (1, 'daily', 1, 'catch_up');");
    task(1, ", goal_id", ", 1");
    task(2, ", repeat_id, due_date, due_time", ", 1, '2024-03-06', '09:00'");
    exec("INSERT INTO reminder (task_id, offset_min, fire_at, created_at, base) VALUES (2, 10, '2024-03-06 08:50:00', "
         "'c', 'start')");
    before = snapshot();
  }
  std::string snapshot() {
    std::string out;
    for (const char* table : {"task", "task_event", "completion", "attachment", "reminder", "goal_tag"})
      for (const auto& row : column(std::string("SELECT * FROM ") + table)) out += row + "\n";
    return out;
  }
  std::string before;
};

TEST_F(CompletionFaults, AFailingGoalUpdateLeavesNothing) {
  exec("CREATE TRIGGER refuse_goal BEFORE UPDATE ON goal_tag BEGIN SELECT RAISE(ABORT, 'goal disk full'); END");
  tasks::CompleteInput noted;
  noted.note = "kept?";
  // The person gets a general sentence, and the trigger's own words go to the log, so the watch
  // must exist before the call.
  test_support::LogWatch log;
  EXPECT_EQ(failure_of([&] { complete(1, noted); }), tasks_fixture::kRaisedSentence);
  EXPECT_TRUE(log.has("goal disk full"));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CompletionFaults, AFailingReminderRebuildLeavesNoRound) {
  exec("CREATE TRIGGER refuse_reminder BEFORE INSERT ON reminder BEGIN SELECT RAISE(ABORT, 'reminder disk full'); "
       "END");
  test_support::LogWatch log;
  EXPECT_EQ(failure_of([&] { complete(2); }), tasks_fixture::kRaisedSentence);
  EXPECT_TRUE(log.has("reminder disk full"));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CompletionFaults, AFailingCommitLeavesNothing) {
  // SQLite turns a COMMIT into a ROLLBACK when this hook returns a non-zero value, so the writes
  // succeed and the last step fails.
  sqlite3_commit_hook(db.get(), [](void*) { return 1; }, nullptr);
  EXPECT_NE(failure_of([&] { complete(1); }), "");
  EXPECT_NE(failure_of([&] { complete(2); }), "");
  sqlite3_commit_hook(db.get(), nullptr, nullptr);
  EXPECT_EQ(snapshot(), before);
}

}  // namespace

// What every screen's undo of a completed round sends: the done copy back to "todo", its removal, and the live
// task's day and time put back. Putting the day back is no move of the task, whichever way the round went.
TEST_F(Lifecycle, TheScreensUndoOfARoundCountsNoMove) {
  for (const char* anchor : {"fixed", "catch_up", "after_done"}) {
    SCOPED_TRACE(anchor);
    // The loop shares one database, so the rows of the last anchor must go first.
    exec("DELETE FROM task; DELETE FROM task_event; DELETE FROM repeat_rule;");
    exec(std::string("INSERT INTO repeat_rule (id, kind, every, anchor) VALUES (1, 'daily', 1, '") + anchor + "')");
    task(1, ", repeat_id, due_date, due_time", ", 1, '2024-03-04', '09:00'");
    const std::int64_t copy = *complete(1).record_id;
    // Without the undo flag this is refused, as the copy belongs to a series that is still
    // running.
    tasks::set_status_as(db.get(), copy, "todo", "2024-03-06 12:00:03", false, true);
    tasks::remove_task(db.get(), copy, "2024-03-06 12:00:03", false);
    tasks::TaskPatch back;
    back.due_date = std::optional<std::string>("2024-03-04");
    back.due_time = std::optional<std::string>("09:00");
    tasks::update_task(db.get(), 1, back, "2024-03-06 12:00:04", 60, false);
    EXPECT_EQ(scalar("SELECT due_date || ' ' || due_time || ' ' || status FROM task WHERE id = 1"),
              "2024-03-04 09:00 todo");
    // The day went from 5 or 7 March back to the 4th; a count above 0 would show a move that
    // nobody made.
    EXPECT_EQ(tasks::moved_count(db.get(), 1), 0) << events(1);
  }
}
