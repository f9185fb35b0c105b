/*
 * Moves tasks into and out of the removed state and deletes their rows for good. The entry points
 * that change a task's state check the clock reading, open a write transaction and only then read
 * what they decide on, so two callers cannot act on the same old state. One call stamps every task
 * it removes with the same `now`, and restoring, listing and erasing find the group again by
 * comparing stamps. Erasures all go through erase_rows, with after_erasing run once the outermost
 * transaction has committed.
 */
#include "tasks/tasks_removal.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "common/failure.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "tasks/goals.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_repeat_step.hpp"
#include "tasks/tasks_services.hpp"

namespace tasks {
namespace {

// Statuses a restore may go back to. "removed" is not among them, so a restored task cannot end up
// removed again.
constexpr const char* kRestorable[] = {"todo", "in_progress", "waiting", "someday", "done"};

// Gives nothing both for a missing row and for a row without a stamp.
std::optional<std::string> removed_at_of(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, "SELECT removed_at FROM task WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  return select.optional_text(0);
}

// `status` is the one the task has before this call. The caller passes the same `now` for the
// whole group, which is what makes the stamps equal.
void remove_one(sqlite3* db, std::int64_t id, std::string_view status, std::string_view now, bool by_assistant) {
  sql::Statement(db,
                 "UPDATE task SET status = 'removed', removed_at = ?2, updated_at = ?2, done_at = NULL WHERE id = ?1")
      .bind(1, id)
      .bind(2, now)
      .run();
  // The UPDATE has overwritten the old status, so this event keeps it as its from value for
  // restore_one to read.
  record_event(db, {id, now, by_assistant, "removed", "status", std::string(status), "removed"});
  acknowledge_fired(db, id, now);
}

void restore_one(sqlite3* db, std::int64_t id, std::string_view now, bool by_assistant) {
  std::string status = "todo";
  {
    // A task can be removed and restored several times; the highest event id is the latest
    // removal.
    sql::Statement last(db,
                        "SELECT from_value FROM task_event WHERE task_id = ?1 AND kind = 'removed' ORDER BY id DESC "
                        "LIMIT 1");
    last.bind(1, id);
    if (last.step()) {
      const std::string from = last.text(0);
      if (std::find(std::begin(kRestorable), std::end(kRestorable), from) != std::end(kRestorable)) status = from;
    }
  }
  // remove_one cleared done_at, so a task that returns as done gets the moment of the restore as
  // its completion time.
  sql::Statement(db,
                 "UPDATE task SET status = ?2, removed_at = NULL, updated_at = ?3, done_at = CASE WHEN ?2 = 'done' "
                 "THEN ?3 ELSE NULL END WHERE id = ?1")
      .bind(1, id)
      .bind(2, status)
      .bind(3, now)
      .run();
  // Reminders that came due while the task was removed are marked fired and handled in one go, so
  // they do not ring late on its return. Those with a later fire_at keep waiting.
  sql::Statement(db,
                 "UPDATE reminder SET fired_at = ?2, acknowledged_at = ?2 WHERE task_id = ?1 AND fired_at IS NULL AND "
                 "fire_at <= ?2")
      .bind(1, id)
      .bind(2, now)
      .run();
  record_event(db, {id, now, by_assistant, "restored", "status", "removed", status});
}

// A restored sub-task whose parent is done or removed becomes a top-level task keeping what it showed.
bool take_out_from_parent(sqlite3* db, const Task& shown, std::string_view now, bool by_assistant) {
  // Needs a parent_id, which the caller tests first. `shown` was read before the restore and
  // supplies the category, priority and goal to keep. True means that the task is now top-level.
  sql::Statement parent(db, "SELECT status FROM task WHERE id = ?1");
  parent.bind(1, *shown.parent_id);
  // A parent whose row is gone counts as removed, so the sub-task is taken out then too.
  const std::string parent_status = parent.step() ? parent.text(0) : "removed";
  if (parent_status != "done" && parent_status != "removed") return false;
  sql::Statement(db, "UPDATE task SET parent_id = NULL, sort = ?2, category_id = ?3, priority = ?4 WHERE id = ?1")
      .bind(1, shown.id)
      .bind(2, next_sort(db, std::nullopt))
      .bind(3, shown.category_id)
      .bind(4, shown.priority)
      .run();
  record_event(db, {shown.id, now, by_assistant, "edited", "parent", std::to_string(*shown.parent_id), std::nullopt});
  // The goal the task showed is written onto its own row, so it no longer depends on the parent.
  // restore_task reads that goal straight afterwards.
  if (shown.goal_id) {
    sql::Statement(db, "UPDATE task SET goal_id = ?2, goal_scope = 'added' WHERE id = ?1")
        .bind(1, shown.id)
        .bind(2, *shown.goal_id)
        .run();
    record_event(db, {shown.id, now, by_assistant, "edited", "goal", std::nullopt, goals::uid_of(db, *shown.goal_id)});
  }
  return true;
}

// For use inside IN (...): {4, 9} gives "4,9". The values are integers, so they need no quoting.
std::string id_list(const std::vector<std::int64_t>& ids) {
  std::string out;
  for (const std::int64_t id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

// The answer changes both directions: remove_task erases such a round at once, and restore_task
// refuses to bring it back.
bool is_live_round(sqlite3* db, std::int64_t id) { return live_series_of(db, id).has_value(); }

// The removed tasks among `ids`, each with the ids below it removed at its stamp, in descendants order (deepest
// first, then by id), read in two statements for all of them.
std::map<std::int64_t, std::vector<std::int64_t>> removed_with_each(sqlite3* db, const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, std::vector<std::int64_t>> out;
  if (ids.empty()) return out;
  const std::string list = id_list(ids);
  // Both statements must see the same state, or a task could change between being taken as a root
  // and having its sub-tasks read.
  sql::ReadTransaction snapshot(db);
  // Each removed root gets an entry even if nothing lies below it. erase_removed takes a missing
  // entry to mean that the task is not removed.
  sql::Statement roots(db, "SELECT id FROM task WHERE removed_at IS NOT NULL AND id IN (" + list + ")");
  while (roots.step()) out[roots.integer(0)];
  // The walk follows children of whatever status and filters by stamp only at the end, so a match
  // below a non-matching task is still found. It stops at 64 levels, which also ends it if parent
  // links form a loop.
  sql::Statement below(db,
                       "WITH RECURSIVE below(root, id, depth) AS (SELECT r.id, c.id, 1 FROM task r JOIN task c ON "
                       "c.parent_id = r.id WHERE r.removed_at IS NOT NULL AND r.id IN (" + list + ") UNION ALL SELECT "
                       "b.root, c.id, b.depth + 1 FROM below b JOIN task c ON c.parent_id = b.id WHERE b.depth < 64) "
                       "SELECT b.root, b.id FROM below b JOIN task x ON x.id = b.id JOIN task r ON r.id = b.root WHERE "
                       "x.status = 'removed' AND x.removed_at = r.removed_at ORDER BY b.root, b.depth DESC, b.id");
  while (below.step()) out[below.integer(0)].push_back(below.integer(1));
  return out;
}

// The statements that erase one task's rows, prepared once for all the tasks of an erasure.
class RowEraser {
 public:
  explicit RowEraser(sqlite3* db)
      : plan_{{{db, "UPDATE plan SET top1 = NULL WHERE top1 = ?1"},
               {db, "UPDATE plan SET top2 = NULL WHERE top2 = ?1"},
               {db, "UPDATE plan SET top3 = NULL WHERE top3 = ?1"}}},
        files_(db, task_files::kTaskFileNames),
        rows_{{{db, "DELETE FROM reminder WHERE task_id = ?1"},
               {db, "DELETE FROM task_event WHERE task_id = ?1"},
               {db, "DELETE FROM completion WHERE task_id = ?1"},
               {db, "DELETE FROM attachment WHERE task_id = ?1"}}},
        task_(db, "DELETE FROM task WHERE id = ?1") {}

  // Clears the plan slots naming the task, adds the stored names of its files to `files`, then deletes its rows
  // and the task.
  void erase(std::int64_t id, std::vector<std::string>& files) {
    // References to the task go first and the task row last.
    for (sql::Statement& slot : plan_) run(slot, id);
    // The file names are collected before the attachment rows are deleted below.
    files_.bind(1, id);
    while (files_.step()) files.push_back(files_.text(0));
    // SQLite refuses new bindings on a stepped statement until it is reset, and the next task
    // reuses this one.
    files_.reset();
    for (sql::Statement& rows : rows_) run(rows, id);
    run(task_, id);
  }

 private:
  static void run(sql::Statement& statement, std::int64_t id) {
    statement.bind(1, id).run();
    statement.reset();
  }

  std::array<sql::Statement, 3> plan_;
  sql::Statement files_;
  std::array<sql::Statement, 4> rows_;
  sql::Statement task_;
};

}  // namespace

// Gives the number of tasks affected. A task with three open sub-tasks and one done gives 4: the
// done one keeps its status and is not counted.
std::int64_t remove_task(sqlite3* db, std::int64_t id, std::string_view now, bool by_assistant, bool done_too) {
  check_now(now);
  sql::WriteTransaction transaction(db);  // before the reads, so that a second caller finds the task removed
  const Task task = require_task(db, id);
  if (task.status == "removed") return 0;
  // Done tasks of the kind "reminder" are exempt from this refusal.
  if (task.status == "done" && task.kind != "reminder" && !done_too)
    throw vx::Failure("A completed task is kept. Reopen it first if it should go.");
  // An earlier round of a live series skips the removed list. Its rows go inside this transaction,
  // and the clean-up waits for the commit.
  if (is_live_round(db, id)) {
    erase_rows(db, {id});
    transaction.commit();
    after_erasing(db);
    return 1;
  }
  // The list is complete, with each task's present status, before the first write. Sub-tasks
  // removed earlier are left out and keep their older stamp, so they do not join this group.
  std::vector<Descendant> listed{{id, task.status}};
  for (const Descendant& below : descendants(db, id)) {
    if (below.status != "done" && below.status != "removed") listed.push_back(below);
  }
  for (const Descendant& one : listed) remove_one(db, one.id, one.status, now, by_assistant);
  transaction.commit();
  return static_cast<std::int64_t>(listed.size());
}

// Brings back the task and the sub-tasks that share its stamp, then settles its place under the
// parent and its goal. A task that is not removed is returned as it stands, with nothing written.
Task restore_task(sqlite3* db, std::int64_t id, std::string_view now, bool by_assistant) {
  check_now(now);
  sql::WriteTransaction transaction(db);  // before the reads, so that a second caller finds the task restored
  const Task shown = require_task(db, id);
  if (shown.status != "removed") return shown;
  if (is_live_round(db, id))
    throw vx::Failure(
        "That was an earlier round of a repeating task that is still in your list, so there is nothing to bring "
        "back.");
  // restore_one clears the stamp in the row, so the comparison below uses the copy read before it.
  const std::optional<std::string> stamp = shown.removed_at;
  restore_one(db, id, now, by_assistant);
  for (const Descendant& below : descendants(db, id)) {
    if (below.status != "removed") continue;
    // If a sub-task was removed on Monday and its parent on Tuesday, restoring the parent leaves
    // the sub-task in the removed list.
    if (stamp && removed_at_of(db, below.id) == stamp) restore_one(db, below.id, now, by_assistant);
  }
  // take_out_from_parent runs only for a task with a parent. If that parent is still open, the
  // task stays a sub-task and no goal is reopened.
  const bool top_level = !shown.parent_id || take_out_from_parent(db, shown, now, by_assistant);
  goals::Reopen reopened;
  if (top_level) {
    // Read after the step above, which may just have given the task a goal of its own.
    const GoalLink goal = own_goal(db, id);
    if (goal.goal_id) reopened = goals::reopen_if_done(db, *goal.goal_id, now);
  }
  // The answer is read inside the write: an erase right after the commit cannot turn it into a refusal.
  Task reply = require_task(db, id);
  transaction.commit();
  // These two flags come from the reopening and are set on the reply by hand.
  reply.goal_reopened = reopened.reopened;
  reply.goal_reopen_refused = reopened.refused;
  return reply;
}

// Adding 1439 before dividing rounds up. Removed 10 days and 1 minute ago: 43200 - 14401 = 28799
// minutes remain, and (28799 + 1439) / 1440 gives 20. At exactly 30 days the result is 0. If `now`
// lies before the removal, the result can exceed 30.
std::int64_t days_left(std::string_view removed_at, std::string_view now) {
  auto readable = [](std::string_view s) { return s.size() == 19 ? stamp_minutes(s) : std::nullopt; };
  const auto removed = readable(removed_at), current = readable(now);
  if (!removed || !current) return kRetentionDays;
  const std::int64_t remaining = *removed + kRetentionDays * 1440 - *current;
  return remaining > 0 ? (remaining + 1439) / 1440 : 0;
}

// An empty result means either that the task is not removed or that nothing was removed with it.
std::vector<std::int64_t> removed_with(sqlite3* db, std::int64_t id) {
  const auto all = removed_with_each(db, {id});
  const auto found = all.find(id);
  return found == all.end() ? std::vector<std::int64_t>{} : found->second;
}

std::vector<RemovedItem> list_removed(sqlite3* db, std::string_view now) {
  check_now(now);
  // The first NOT EXISTS hides a sub-task behind the parent removed at the same stamp; one removed
  // at another time gets its own row. The second hides a round whose creation event names a task
  // that still repeats and is not removed, matching the restore that would be refused.
  const std::vector<Task> rows = tasks_where(
      db,
      "t.status = 'removed' AND NOT EXISTS (SELECT 1 FROM task p WHERE p.id = t.parent_id AND p.status = 'removed' "
      "AND p.removed_at = t.removed_at) AND NOT EXISTS (SELECT 1 FROM task_event e JOIN task s ON s.uid = e.to_value "
      "WHERE e.task_id = t.id AND e.kind = 'created' AND e.field = 'repeat_of' AND s.status <> 'removed' AND "
      "s.repeat_id IS NOT NULL)",
      "t.removed_at DESC, t.id DESC LIMIT 1000", {});
  // The sub-tasks removed with each row and its files, counted for all rows in two statements.
  std::map<std::int64_t, std::int64_t> with, files;
  {
    // Counts for every removed task, listed or not, with the same stamp rule and depth limit as
    // removed_with_each.
    sql::Statement together(db,
                            "WITH RECURSIVE below(root, id, depth) AS (SELECT r.id, c.id, 1 FROM task r JOIN task c ON "
                            "c.parent_id = r.id WHERE r.status = 'removed' UNION ALL SELECT b.root, c.id, b.depth + 1 "
                            "FROM below b JOIN task c ON c.parent_id = b.id WHERE b.depth < 64) SELECT b.root, COUNT("
                            "DISTINCT b.id) FROM below b JOIN task x ON x.id = b.id JOIN task r ON r.id = b.root WHERE "
                            "x.status = 'removed' AND x.removed_at = r.removed_at GROUP BY b.root");
    while (together.step()) with[together.integer(0)] = together.integer(1);
    // Counts only the files attached to the task itself, not those of its sub-tasks.
    sql::Statement kept(db,
                        "SELECT a.task_id, COUNT(*) FROM attachment a JOIN task t ON t.id = a.task_id WHERE t.status = "
                        "'removed' AND a.kind = 'file' GROUP BY a.task_id");
    while (kept.step()) files[kept.integer(0)] = kept.integer(1);
  }
  std::vector<RemovedItem> out;
  out.reserve(rows.size());
  for (const Task& task : rows) {
    // GROUP BY yields no row for a task with nothing to count, so a missing key means 0.
    const auto count = [&](const std::map<std::int64_t, std::int64_t>& m) {
      const auto found = m.find(task.id);
      return found == m.end() ? std::int64_t{0} : found->second;
    };
    out.push_back({task, days_left(task.removed_at.value_or(""), now), count(with), count(files)});
  }
  return out;
}

vx::ordered_json removed_items_to_json(const std::vector<RemovedItem>& items) {
  vx::ordered_json out = vx::ordered_json::array();
  for (const RemovedItem& item : items) {
    vx::ordered_json o;
    o["task"] = task_to_json(item.task);
    o["daysLeft"] = item.days_left;
    o["withSubtasks"] = item.with_subtasks;
    o["files"] = item.files;
    out.push_back(std::move(o));
  }
  return out;
}

// Widens the request to the sub-tasks removed with each task and gives the number erased. Ids of
// tasks that are not removed are skipped without an error.
std::int64_t erase_removed(sqlite3* db, const std::vector<std::int64_t>& ids, std::string_view now) {
  check_now(now);
  // The limit is on the ids asked for; sub-tasks added below may take the total past it.
  if (ids.size() > kEraseLimit) throw vx::Failure("Too many tasks to delete at once.");
  // Which tasks are still removed is read inside the write, so a restore at the same time either comes first
  // and its task stays, or finds the task erased.
  sql::WriteTransaction transaction(db);
  const auto removed = removed_with_each(db, ids);
  std::vector<std::int64_t> erase;
  std::unordered_set<std::int64_t> listed;
  // Asking for a task and its sub-task together names the sub-task twice; it is erased and counted
  // once.
  auto add = [&](std::int64_t id) {
    if (listed.insert(id).second) erase.push_back(id);
  };
  for (const std::int64_t id : ids) {
    const auto found = removed.find(id);
    if (found == removed.end()) continue;
    add(id);
    for (const std::int64_t below : found->second) add(below);
  }
  if (erase.empty()) return 0;
  erase_rows(db, erase);
  transaction.commit();
  after_erasing(db);
  return static_cast<std::int64_t>(erase.size());
}

// Each task is judged by its own stamp, with no walk through sub-tasks: those removed with a
// parent carry the same stamp and fall due with it. A stamp equal to the cutoff is already old
// enough.
std::int64_t purge_removed(sqlite3* db, std::string_view now) {
  check_now(now);
  const auto cutoff = retention::cutoff(now, kRetentionDays);
  // Without a readable clock there is no cutoff, so nothing is erased.
  if (!cutoff) throw vx::Failure("The computer's clock reading was not understood.");
  // Looked up inside the write, so a task restored meanwhile is not erased.
  sql::WriteTransaction transaction(db);
  std::vector<std::int64_t> ids;
  {
    sql::Statement select(db, "SELECT id FROM task WHERE status = 'removed' AND removed_at <= ?1 ORDER BY id");
    select.bind(1, *cutoff);
    while (select.step()) ids.push_back(select.integer(0));
  }
  if (ids.empty()) return 0;
  erase_rows(db, ids);
  transaction.commit();
  after_erasing(db);
  return static_cast<std::int64_t>(ids.size());
}

void erase_rows(sqlite3* db, const std::vector<std::int64_t>& ids) {
  // Makes SQLite overwrite deleted content with zeros. The setting belongs to the connection and
  // stays on after this call.
  sql::exec(db, "PRAGMA secure_delete = ON");
  const std::string list = id_list(ids);
  // Opened here as well as by callers that already hold a write, so that erase_ids, which opens
  // none, still gets all or nothing.
  sql::WriteTransaction transaction(db);
  // Children that are not being erased become top-level tasks. It also lets the listed rows be
  // deleted in any order, since none still points to a parent in the list.
  sql::exec(db, "UPDATE task SET parent_id = NULL WHERE parent_id IN (" + list + ")");
  // The names of the files go onto the trash in one write, in the order of the tasks, inside this transaction.
  std::vector<std::string> files;
  RowEraser eraser(db);
  for (const std::int64_t id : ids) eraser.erase(id, files);
  task_files::trash_push(db, files);
  // Runs after the tasks are gone and drops any rule that no task uses. The inner IS NOT NULL is
  // essential: with one NULL in the list, NOT IN is never true and no rule would be deleted.
  sql::exec(db, "DELETE FROM repeat_rule WHERE id NOT IN (SELECT repeat_id FROM task WHERE repeat_id IS NOT NULL)");
  transaction.commit();
}

// Belongs after the commit: if the files were deleted first and the write then rolled back, the
// rows would return without their files. The 'optimize' command merges the search index into one
// piece, leaving behind entries of deleted rows.
void after_erasing(sqlite3* db) {
  sql::exec(db, "INSERT INTO task_fts(task_fts) VALUES ('optimize')");
  task_files::empty_trash(db);
}

// Must not be called inside an open write, because the clean-up would then run before that write
// commits. The result is the length of `ids`, whether or not each had a row.
std::int64_t erase_ids(sqlite3* db, const std::vector<std::int64_t>& ids) {
  erase_rows(db, ids);
  after_erasing(db);
  return static_cast<std::int64_t>(ids.size());
}

}  // namespace tasks
