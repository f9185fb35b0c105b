// Removing, restoring and erasing tasks, and what an erase leaves in the file: nothing of the task's words.
#include "tasks/tasks_removal.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tasks/task_files.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_status.hpp"

namespace {

using tasks_fixture::failure_of;

// Exactly thirty days after 2024-02-05 12:00:00, the removal time used below for the tests of days
// left and of the purge.
constexpr const char* kNow = "2024-03-06 12:00:00";

class Removal : public tasks_fixture::TasksDb {
 protected:
  // Puts every task on one line as id:status:removed_at:parent_id, with "-" for NULL. Each entry
  // ends in a space, the last one too, so the expected strings must end in one.
  std::string statuses() {
    std::string out;
    for (const auto& row : column("SELECT id || ':' || status || ':' || COALESCE(removed_at, '-') || ':' || "
                                  "COALESCE(parent_id, '-') FROM task ORDER BY id"))
      out += row + " ";
    return out;
  }
};

// A parent (1) with an open step (2) under which a deeper step (3) waits, a done step (4) and a step (5) removed
// a minute before the parent.
TEST_F(Removal, RestoreBringsBackWhatWasRemovedTogether) {
  // Category, priority and goal are stored on the parent alone and the goal is already finished,
  // so whatever the early step shows later must have come from its parent.
  exec("INSERT INTO category (id, name) VALUES (7, 'Home');"
       "INSERT INTO goal_tag (id, uid, name, status, finished_at, created_at, updated_at) VALUES (1, 'g', 'Tidy', "
       "'done', 'f', 'c', 'c');"
       "INSERT INTO task (id, uid, parent_id, title, status, category_id, priority, goal_id, created_at, updated_at, "
       "done_at, removed_at) VALUES "
       "(1, 'a', NULL, 'Parent', 'waiting', 7, 'high', 1, 'c', 'c', NULL, NULL),"
       "(2, 'b', 1, 'Step', 'todo', NULL, NULL, NULL, 'c', 'c', NULL, NULL),"
       "(3, 'c', 2, 'Deeper', 'in_progress', NULL, NULL, NULL, 'c', 'c', NULL, NULL),"
       "(4, 'd', 1, 'Done step', 'done', NULL, NULL, NULL, 'c', 'c', 'x', NULL),"
       "(5, 'e', 1, 'Early', 'todo', NULL, NULL, NULL, 'c', 'c', NULL, NULL);"
       "INSERT INTO reminder (task_id, fire_at, created_at) VALUES (1, '2024-03-07 09:00:00', 'c');");
  // The earlier stamp is what sets this step apart from those removed with the parent.
  EXPECT_EQ(tasks::remove_task(db.get(), 5, "2024-03-06 11:59:00", false), 1);
  // Counts the parent, the open step and the deeper step. The done step is left alone and the
  // early one is already removed.
  EXPECT_EQ(tasks::remove_task(db.get(), 1, kNow, false), 3);
  // Removing a removed task again is no failure; it changes nothing and counts 0.
  EXPECT_EQ(tasks::remove_task(db.get(), 1, kNow, false), 0);
  EXPECT_EQ(statuses(),
            "1:removed:2024-03-06 12:00:00:- 2:removed:2024-03-06 12:00:00:1 3:removed:2024-03-06 12:00:00:2 "
            "4:done:-:1 5:removed:2024-03-06 11:59:00:1 ");
  // The task rows now say removed, so the journal carries the status each one had before. The
  // entries are those of tasks 5, 1, 3 and 2, in that order.
  EXPECT_EQ(column("SELECT from_value FROM task_event WHERE kind = 'removed' ORDER BY id"),
            (std::vector<std::string>{"todo", "waiting", "in_progress", "todo"}));

  // One full day after the parent's removal, which leaves 29 of its 30 days.
  const auto listed = tasks::list_removed(db.get(), "2024-03-07 12:00:00");
  ASSERT_EQ(listed.size(), 2u);  // the parent, and the early step removed on its own
  EXPECT_EQ(listed[0].task.id, 1);
  // Steps 2 and 3; neither the done step nor the early one belongs to this removal.
  EXPECT_EQ(listed[0].with_subtasks, 2);
  EXPECT_EQ(listed[0].days_left, 29);

  // Restoring the early step while its parent is removed takes it out from under it, keeping what it showed.
  const auto early = tasks::restore_task(db.get(), 5, "2024-03-08 10:00:00", false);
  EXPECT_EQ(early.parent_id, std::nullopt);
  EXPECT_EQ(early.status, "todo");
  // Category, priority and goal are NULL in the step's own row. Once it has no parent to borrow
  // from, they have to be copied to it or they would disappear.
  EXPECT_EQ(early.category_id, 7);
  EXPECT_EQ(early.priority, "high");
  EXPECT_EQ(early.goal_id, 1);
  ASSERT_TRUE(early.goal_reopened);  // the finished goal gains open work again
  // The move is journalled as two edits: parent 1 to none, and no goal to the goal, which is
  // written by its uid 'g' and not by its id.
  EXPECT_EQ(column("SELECT field || ' ' || COALESCE(from_value, '-') || ' ' || COALESCE(to_value, '-') FROM "
                   "task_event WHERE task_id = 5 AND kind = 'edited' ORDER BY id"),
            (std::vector<std::string>{"parent 1 -", "goal - g"}));

  // The parent brings back exactly the steps of its own removal, each to its status; its reminder that would
  // have fired meanwhile is handled at the restore.
  const auto parent = tasks::restore_task(db.get(), 1, "2024-03-08 10:00:00", false);
  EXPECT_EQ(parent.status, "waiting");
  // The early step stays a top-level task; restoring its old parent does not draw it back under
  // it.
  EXPECT_EQ(statuses(), "1:waiting:-:- 2:todo:-:1 3:in_progress:-:2 4:done:-:1 5:todo:-:- ");
  EXPECT_EQ(scalar("SELECT fired_at || ' ' || acknowledged_at FROM reminder"),
            "2024-03-08 10:00:00 2024-03-08 10:00:00");
}

// The seed holds a done task, a done reminder item, and a removed task that still has a rule, a
// live child and a slot in a plan, so one erase has to settle all three links.
TEST_F(Removal, RefusalsDaysLeftAndErasing) {
  exec("INSERT INTO repeat_rule (id, kind, every, anchor) VALUES (1, 'daily', 1, 'fixed'), (2, 'daily', 1, 'fixed');"
       "INSERT INTO task (id, uid, parent_id, title, status, repeat_id, created_at, updated_at, done_at, removed_at, "
       "kind) VALUES (1, 'a', NULL, 'Done', 'done', NULL, 'c', 'c', 'x', NULL, 'task'),"
       "(2, 'b', NULL, 'Item', 'done', 2, 'c', 'c', 'x', NULL, 'reminder'),"
       "(3, 'c', NULL, 'Old', 'removed', 1, 'c', 'c', NULL, '2024-02-05 12:00:00', 'task'),"
       "(4, 'd', 3, 'Kept child', 'todo', NULL, 'c', 'c', NULL, NULL, 'task');"
       "INSERT INTO plan (kind, starts_on, top1, top2, created_at, updated_at) VALUES ('day', '2024-03-06', 3, 4, "
       "'c', 'c');");
  EXPECT_EQ(failure_of([&] { tasks::remove_task(db.get(), 1, kNow, false); }),
            "A completed task is kept. Reopen it first if it should go.");
  EXPECT_EQ(failure_of([&] { tasks::remove_task(db.get(), 9, kNow, false); }), "That task no longer exists.");
  // The rule that keeps completed tasks does not cover reminder items: this one is done and can
  // still be removed.
  EXPECT_EQ(tasks::remove_task(db.get(), 2, kNow, false), 1);
  EXPECT_EQ(scalar("SELECT COALESCE(done_at, '-') FROM task WHERE id = 2"), "-");
  // Removal cleared done_at, so the restored item is done as of the restore, not as of its first
  // completion.
  EXPECT_EQ(tasks::restore_task(db.get(), 2, "2024-03-06 12:05:00", false).done_at, "2024-03-06 12:05:00");

  // An hour before the thirty days are over still counts as a day, so a part of a day is rounded
  // up.
  EXPECT_EQ(tasks::days_left("2024-02-05 12:00:00", "2024-03-06 11:00:00"), 1);
  EXPECT_EQ(tasks::days_left("2024-02-05 12:00:00", "2024-03-06 12:00:00"), 0);
  // A stamp written with a T is not read as a time. It gets the full 30 days, where the same
  // moment written with a space has 0 left.
  EXPECT_EQ(tasks::days_left("2024-02-05T12:00:00", kNow), 30);

  // The limit applies to the length of the list, repeats included: 2001 copies of one id are
  // refused. With one fewer the call goes through and counts a single erased task.
  std::vector<std::int64_t> too_many(2001, 3);
  EXPECT_EQ(failure_of([&] { tasks::erase_removed(db.get(), too_many, kNow); }), "Too many tasks to delete at once.");
  too_many.pop_back();
  EXPECT_EQ(tasks::erase_removed(db.get(), too_many, kNow), 1);
  EXPECT_EQ(statuses(), "1:done:-:- 2:done:-:- 4:todo:-:- ");  // the child survives as a top-level task
  // The slot of the erased task is emptied, while the plan and its other slot stay.
  EXPECT_EQ(scalar("SELECT COALESCE(top1, '-') || ' ' || top2 FROM plan"), "- 4");
  // Rule 1 belonged to the erased task alone and goes with it; rule 2 is still used by task 2.
  EXPECT_EQ(column("SELECT id FROM repeat_rule"), (std::vector<std::string>{"2"}));
}

// Completing a repeating task leaves a done copy of that round beside the live task. Removing such
// a copy, once reopened, skips the thirty-day wait and deletes its row.
TEST_F(Removal, AnEarlierRoundOfALiveSeriesIsErasedAtOnce) {
  exec("INSERT INTO repeat_rule (id, kind, every, anchor) VALUES (1, 'daily', 1, 'catch_up');"
       "INSERT INTO task (id, uid, title, repeat_id, due_date, created_at, updated_at) VALUES (1, 'live', 'Run', 1, "
       "'2024-03-06', 'c', 'c')");
  const auto round = tasks::complete_task(db.get(), 1, {}, kNow, "2024-03-06", 0, false);
  // The id is read without a check, so the completion has to have made a copy.
  const std::int64_t copy = *round.record_id;
  // A completed task refuses removal, so the copy is reopened first.
  tasks::set_status_as(db.get(), copy, "todo", "2024-03-06 12:00:30", false, true);
  EXPECT_EQ(tasks::remove_task(db.get(), copy, "2024-03-06 12:01:00", false), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM task"), "1");
  EXPECT_TRUE(tasks::list_removed(db.get(), kNow).empty());
}

// The limit is exact to the second: the first task has been removed for thirty days and goes, the
// second is one second short and stays.
TEST_F(Removal, TheDailyPurgeErasesAfterThirtyDays) {
  exec("INSERT INTO task (id, uid, title, status, created_at, updated_at, removed_at) VALUES "
       "(1, 'a', 'Gone', 'removed', 'c', 'c', '2024-02-05 12:00:00'),"
       "(2, 'b', 'Stays', 'removed', 'c', 'c', '2024-02-05 12:00:01')");
  EXPECT_EQ(tasks::purge_removed(db.get(), kNow), 1);
  EXPECT_EQ(column("SELECT id FROM task"), (std::vector<std::string>{"2"}));
  // Without a readable clock no age can be worked out, so the purge refuses instead of guessing.
  EXPECT_EQ(failure_of([&] { tasks::purge_removed(db.get(), "yesterday"); }),
            "The computer's clock reading was not understood.");
}

// Reads the raw bytes of a file, with no newline conversion and no skipping of white space, so
// that a search sees what is stored.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cells freed by earlier edits and the erase itself keep no copy of the words: the opener turns secure deletion
// on for every connection and the erase compacts the search index.
TEST_F(Removal, AnEraseLeavesNoByteOfTheTasksWords) {
  EXPECT_EQ(scalar("PRAGMA secure_delete"), "1");
  // Each invented word marks one place the text can end up: the title, the first notes, their
  // replacement and the completion note. The neighbour keeps the tables in use after the erase.
  exec("INSERT INTO task (id, uid, title, notes, created_at, updated_at) VALUES (1, 'a', 'zebraquokka title', "
       "'marmosetnotes here', 'c', 'c');"
       "INSERT INTO task (id, uid, title, created_at, updated_at) VALUES (2, 'b', 'Neighbour', 'c', 'c');");
  exec("UPDATE task SET notes = 'pangolinnotes now' WHERE id = 1");  // frees the cell of the first notes
  tasks::complete_task(db.get(), 1, {"okapicompletion note", false, {}, false}, kNow, "2024-03-06", 0, false);
  // Reopened because a completed task cannot be removed, and the erase is meant for removed tasks.
  tasks::set_status_as(db.get(), 1, "todo", kNow, false, true);
  tasks::remove_task(db.get(), 1, kNow, false);
  EXPECT_EQ(tasks::erase_removed(db.get(), {1}, kNow), 1);
  // Closes the connection before the files are read, so the search sees what remains once the
  // store is shut.
  db.reset();
  const auto folder = dir.path();
  // Looks through every regular file directly in the folder and not just the database, so words
  // left in a side file would be found too.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = file_bytes(entry.path());
    for (const char* word : {"zebraquokka", "marmosetnotes", "pangolinnotes", "okapicompletion"})
      EXPECT_EQ(bytes.find(word), std::string::npos) << word << " in " << entry.path().filename();
  }
}

}  // namespace
