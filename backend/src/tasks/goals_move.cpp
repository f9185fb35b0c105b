// Moving tasks into a goal, between goals or out of every goal, in one transaction: every task moves or none.
#include <unordered_set>

#include "common/failure.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_services.hpp"

namespace goals {
namespace {

// Applied to the ids as given, before repeated ones are skipped.
constexpr std::size_t kMostIds = 2000;

}  // namespace

vx::ordered_json move_result_to_json(const MoveResult& result) {
  vx::ordered_json out;
  out["moved"] = result.moved;
  out["goalReopened"] =
      result.reopen.reopened ? goal_ref_to_json(*result.reopen.reopened) : vx::ordered_json(nullptr);
  out["goalReopenRefused"] = vx::or_null(result.reopen.refused);
  return out;
}

// Without a goal_id the tasks leave their goals. An id that throws midway ends the call before the
// commit, so the updates made for earlier ids do not stay.
MoveResult move_tasks(sqlite3* db, const std::vector<std::int64_t>& ids, std::optional<std::int64_t> goal_id,
                      std::string_view now) {
  tasks::check_now(now);
  if (ids.size() > kMostIds) throw vx::Failure("Too many tasks to move at once.");
  sql::WriteTransaction transaction(db);
  std::optional<std::string> target_uid;
  if (goal_id) target_uid = require_goal(db, *goal_id).uid;
  MoveResult result;
  bool open_work = false;
  std::unordered_set<std::int64_t> seen;
  sql::Statement write(db, "UPDATE task SET goal_id = ?2, goal_scope = ?3, updated_at = ?4 WHERE id = ?1");
  for (std::int64_t id : ids) {
    // A repeated id is handled once: for 4, 4, 7 at most two moves are counted.
    if (!seen.insert(id).second) continue;
    const tasks::Task task = tasks::require_task(db, id);
    if (task.parent_id) throw vx::Failure("A sub-task takes its goal from its task.");
    // This rule and the next apply only to joining a goal; taking such a task out of one is
    // allowed.
    if (goal_id && task.kind == "reminder") throw vx::Failure("A reminder cannot join a goal.");
    if (goal_id && task.repeat_id) throw vx::Failure("A repeating task never finishes, so it cannot join a goal.");
    const tasks::GoalLink link = tasks::own_goal(db, id);
    // A task already in the target is left alone: it keeps its scope, gets no event and is not
    // counted.
    if (link.goal_id == goal_id) continue;
    const std::optional<std::string> from = link.goal_id ? uid_of(db, *link.goal_id) : std::nullopt;
    write.bind(1, id).bind(2, goal_id).bind(3, goal_id ? std::optional<std::string>("added") : std::nullopt);
    write.bind(4, now);
    write.run();
    write.reset();
    tasks::record_event(db, {id, now, false, "edited", "goal", from, target_uid});
    ++result.moved;
    if (task.status != "done" && task.status != "removed") open_work = true;
  }
  // Runs once after the loop, and only if a moved task is still open. A refused reopening is
  // reported in the result while the moves are still committed.
  if (goal_id && open_work) result.reopen = reopen_if_done(db, *goal_id, now);
  transaction.commit();
  return result;
}

}  // namespace goals
