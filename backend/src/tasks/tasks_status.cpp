#include "tasks/tasks_status.hpp"

#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/goals.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_removal.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_repeat_step.hpp"
#include "tasks/tasks_services.hpp"

namespace tasks {
namespace {

constexpr const char* kUnknownStatus = "That status is not one the app knows.";
constexpr const char* kNoLongerUndoable = "That can no longer be undone.";
constexpr const char* kNotARound = "That is not a completed round of a repeating task.";

bool is_open_status(std::string_view status) {
  return status == "todo" || status == "in_progress" || status == "waiting" || status == "someday";
}

std::string checked_status(std::string_view given) {
  const std::string_view status = utf8::trim_white_space(given);
  if (status == "removed") throw vx::Failure("Use Remove to remove a task.");
  if (status == "done") throw vx::Failure("Use Complete to mark a task done, so its sub-tasks and note are handled.");
  if (!is_open_status(status)) throw vx::Failure(kUnknownStatus);
  return std::string(status);
}

bool recent(const std::optional<std::string>& stamp, std::string_view now) {
  return stamp && within_undo_window(*stamp, now);
}

void reopen_row(sqlite3* db, std::int64_t id, std::string_view status, std::string_view now) {
  sql::Statement(db, "UPDATE task SET status = ?2, done_at = NULL, updated_at = ?3 WHERE id = ?1")
      .bind(1, id)
      .bind(2, status)
      .bind(3, now)
      .run();
}

struct ParentRow {
  std::string status;
  std::optional<std::int64_t> parent_id;
  std::optional<std::string> done_at;
};

std::optional<ParentRow> parent_row(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, "SELECT status, parent_id, done_at FROM task WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  return ParentRow{select.text(0), select.optional_integer(1), select.optional_text(2)};
}

// Reopens the done parents above the task; gives the top task when every parent up to the top was reopened.
std::optional<std::int64_t> climb_reopening(sqlite3* db, std::int64_t parent, std::string_view now,
                                            bool by_assistant) {
  std::optional<std::int64_t> current = parent;
  for (int level = 0; current && level < 64; ++level) {
    const auto row = parent_row(db, *current);
    if (!row || row->status != "done") return std::nullopt;
    reopen_row(db, *current, "todo", now);
    record_event(db, {*current, now, by_assistant, "reopened", "status", "done", "todo"});
    if (recent(row->done_at, now)) unanswer(db, *current, *row->done_at);
    if (!row->parent_id) return *current;
    current = row->parent_id;
  }
  return std::nullopt;
}

void goal_check(sqlite3* db, std::int64_t task_id, std::string_view now, Task& reply) {
  const GoalLink goal = own_goal(db, task_id);
  if (!goal.goal_id) return;
  const goals::Reopen outcome = goals::reopen_if_done(db, *goal.goal_id, now);
  reply.goal_reopened = outcome.reopened;
  reply.goal_reopen_refused = outcome.refused;
}

// What was added to a task since it was made: its sub-tasks, completion notes and attachments. An edit of its
// own fields adds nothing that the person would lose with it.
std::int64_t grown_count(sqlite3* db, std::int64_t id) {
  sql::Statement count(db,
                       "SELECT (SELECT COUNT(*) FROM task WHERE parent_id = ?1) + (SELECT COUNT(*) FROM completion "
                       "WHERE task_id = ?1) + (SELECT COUNT(*) FROM attachment WHERE task_id = ?1)");
  count.bind(1, id);
  count.step();
  return count.integer(0);
}

}  // namespace

Task set_status_as(sqlite3* db, std::int64_t id, std::string_view given, std::string_view now, bool by_assistant,
                   bool undo) {
  check_now(now);
  const std::string status = checked_status(given);
  // Read inside the write, so that of callers setting the same status at once one changes it and the others find
  // it set.
  sql::WriteTransaction transaction(db);
  const Task task = require_task(db, id);
  if (task.status == "removed") throw vx::Failure("That task was removed. Restore it first.");
  if (task.kind == "reminder" && status != "todo") throw vx::Failure("A reminder is either waiting or done.");
  if (task.status == status) return task;
  const bool was_done = task.status == "done";
  const bool is_recent = was_done && recent(task.done_at, now);
  if (was_done && !(undo && is_recent)) {
    const auto live = live_series_of(db, id);
    if (live && live->status != "done")
      throw vx::Failure(
          "That is an earlier round of a repeating task. Its next round is already in your list, so this one stays "
          "done.");
  }

  reopen_row(db, id, status, now);
  record_event(db, {id, now, by_assistant, was_done ? "reopened" : "status", "status", task.status, status});
  Task goal_outcome;
  if (was_done) {
    if (is_recent) unanswer(db, id, *task.done_at);
    // Taking back a logged task (it is set open, then removed) must not reopen its finished goal for good.
    if (!task.parent_id) {
      if (!(undo && task.logged)) goal_check(db, id, now, goal_outcome);
    } else if (const auto top = climb_reopening(db, *task.parent_id, now, by_assistant)) {
      goal_check(db, *top, now, goal_outcome);
    }
  }
  // The answer is read inside the write, so it tells the status set here, not a completion made after it.
  Task reply = require_task(db, id);
  transaction.commit();
  reply.goal_reopened = goal_outcome.goal_reopened;
  reply.goal_reopen_refused = goal_outcome.goal_reopen_refused;
  return reply;
}

vx::ordered_json started_now_to_json(const StartedNow& started) {
  vx::ordered_json out;
  out["task"] = task_to_json(started.task);
  out["answered"] = started.answered;
  out["previousStatus"] = started.previous_status;
  return out;
}

StartedNow start_now(sqlite3* db, std::int64_t id, std::string_view now, bool by_assistant) {
  check_now(now);
  sql::WriteTransaction transaction(db);
  const Task task = require_task(db, id);
  if (task.kind == "reminder") throw vx::Failure("A reminder is either waiting or done.");
  if (task.status == "done") throw vx::Failure("That task is done. Reopen it first.");
  if (task.status == "removed") throw vx::Failure("That task was removed. Restore it first.");
  if (task.status != "in_progress") {
    sql::Statement(db, "UPDATE task SET status = 'in_progress', updated_at = ?2 WHERE id = ?1")
        .bind(1, id)
        .bind(2, now)
        .run();
    record_event(db, {id, now, by_assistant, "status", "status", task.status, "in_progress"});
  }
  std::int64_t answered = sql::Statement(db,
                                         "UPDATE reminder SET acknowledged_at = ?2 WHERE task_id = ?1 AND fired_at "
                                         "IS NOT NULL AND acknowledged_at IS NULL")
                              .bind(1, id)
                              .bind(2, now)
                              .run();
  answered += sql::Statement(db,
                             "UPDATE reminder SET fired_at = ?2, acknowledged_at = ?2 WHERE task_id = ?1 AND fired_at "
                             "IS NULL AND (offset_min IS NULL OR base IS NULL OR base = '' OR base = 'start')")
                  .bind(1, id)
                  .bind(2, now)
                  .run();
  StartedNow started{require_task(db, id), answered, task.status};
  transaction.commit();
  return started;
}

Task undo_start_now(sqlite3* db, std::int64_t id, std::string_view previous, std::string_view now) {
  check_now(now);
  const std::string_view before = utf8::trim_white_space(previous);
  if (!is_open_status(before)) throw vx::Failure(kUnknownStatus);
  // Decided inside the write, so that of two undos at once one takes the start back and the other finds it gone.
  sql::WriteTransaction transaction(db);
  const Task task = require_task(db, id);
  std::optional<std::string> start;
  {
    sql::Statement newest(db,
                          "SELECT at FROM task_event WHERE task_id = ?1 AND kind = 'status' AND to_value = "
                          "'in_progress' ORDER BY id DESC LIMIT 1");
    newest.bind(1, id);
    if (newest.step() && before != "in_progress" && within_undo_window(newest.text(0), now)) start = newest.text(0);
  }
  if (!start) {
    sql::Statement handled(db, "SELECT MAX(acknowledged_at) FROM reminder WHERE task_id = ?1");
    handled.bind(1, id);
    if (handled.step() && !handled.is_null(0) && within_undo_window(handled.text(0), now)) start = handled.text(0);
  }
  if (!start) throw vx::Failure(kNoLongerUndoable);

  if (before != "in_progress" && task.status == "in_progress") {
    sql::Statement(db, "UPDATE task SET status = ?2, updated_at = ?3 WHERE id = ?1")
        .bind(1, id)
        .bind(2, before)
        .bind(3, now)
        .run();
    sql::Statement(db,
                   "DELETE FROM task_event WHERE task_id = ?1 AND kind = 'status' AND to_value = 'in_progress' AND "
                   "at = ?2")
        .bind(1, id)
        .bind(2, *start)
        .run();
  }
  // The start fired only the reminders whose moment had not come; one the watcher fired in the same second
  // stays fired.
  sql::Statement(db,
                 "UPDATE reminder SET acknowledged_at = NULL, fired_at = CASE WHEN fired_at = ?2 AND fire_at > ?2 "
                 "THEN NULL ELSE fired_at END WHERE task_id = ?1 AND acknowledged_at = ?2")
      .bind(1, id)
      .bind(2, *start)
      .run();
  Task undone = require_task(db, id);
  transaction.commit();
  return undone;
}

void undo_created(sqlite3* db, const std::vector<std::int64_t>& ids, std::string_view now, bool by_assistant) {
  check_now(now);
  for (const std::int64_t id : ids) {
    // Decided inside the write: an edit, a sub-task or a completion at the same time comes wholly before the
    // decision or finds the task gone.
    sql::WriteTransaction transaction(db);
    const auto task = get_task(db, id);
    if (!task || task->status == "removed") continue;
    if (is_open_status(task->status) && grown_count(db, id) == 0) {
      erase_rows(db, {id});
      transaction.commit();
      after_erasing(db);
    } else {
      remove_task(db, id, now, by_assistant, true);
      transaction.commit();
    }
  }
}

void undo_round(sqlite3* db, std::int64_t record_id, std::string_view now, bool by_assistant) {
  check_now(now);
  const auto row = get_task(db, record_id);
  if (!row) return;
  if (row->status != "done" || !is_round_record(db, record_id)) throw vx::Failure(kNotARound);
  if (live_series_of(db, record_id)) {
    erase_ids(db, {record_id});
    return;
  }
  set_status_as(db, record_id, "todo", now, by_assistant, true);
  remove_task(db, record_id, now, by_assistant);
}

std::optional<Task> undo_repeating_completion(sqlite3* db, std::int64_t record_id, const DatePair& due,
                                              std::string_view now, std::int64_t offset, bool by_assistant,
                                              bool refuse_missing) {
  check_now(now);
  sql::WriteTransaction transaction(db);
  if (refuse_missing) {
    // A press names a round it was shown just now: an older round, or a row that never was one, stays as it is.
    // A task that is no done round at all hears so from undo_round.
    const auto round = get_task(db, record_id);
    if (!round || (round->done_at && !within_undo_window(*round->done_at, now))) throw vx::Failure(kNoLongerUndoable);
  }
  const auto live = live_series_of(db, record_id);
  undo_round(db, record_id, now, by_assistant);
  std::optional<Task> task;
  if (live) {
    TaskPatch patch;
    patch.due_date = due.date;
    patch.due_time = due.time;
    task = update_task(db, live->id, patch, now, offset, by_assistant);
  }
  transaction.commit();
  task_files::empty_trash(db);  // the round's files, now that its erasure stands
  return task;
}

}  // namespace tasks
