/*
 * Moves goals between active and done and tallies the tasks behind them. finish_if_complete closes
 * a goal on the strength of counts, reopen_if_done undoes that, and finished_between lists the
 * goals closed in a span. Each change writes the status and finished_at in one UPDATE, so the two
 * stay in step.
 */
#include "tasks/goals.hpp"
#include "tasks/goals_store.hpp"

#include "common/failure.hpp"
#include "protection/sql.hpp"

namespace goals {

vx::ordered_json goal_ref_to_json(const GoalRef& goal) {
  vx::ordered_json out;
  out["id"] = goal.id;
  out["name"] = goal.name;
  return out;
}

// An empty result means there was nothing to reopen; a message without a goal means another goal
// now holds the name, and the row is left untouched.
Reopen reopen_if_done(sqlite3* db, std::int64_t id, std::string_view now) {
  const auto goal = get_goal(db, id);
  if (!goal || goal->status != "done") return {};
  if (const auto other = name_taken(db, goal->name, id))
    return {std::nullopt, "There is already a goal called " + *other + ", so the finished one stays finished."};
  sql::Statement(db, "UPDATE goal_tag SET status = 'active', finished_at = NULL, updated_at = ?2 WHERE id = ?1")
      .bind(1, id)
      .bind(2, now)
      .run();
  return {GoalRef{goal->id, goal->name}, std::nullopt};
}

std::optional<std::string> uid_of(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, "SELECT uid FROM goal_tag WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  return select.text(0);
}

// Subtasks and reminders are left out. Each comparison yields 1 or 0, so SUM counts matches, and
// COALESCE turns the NULL of a goal without tasks into 0. The column order must follow the fields
// of GoalCounts.
GoalCounts counts(sqlite3* db, std::int64_t id) {
  sql::Statement select(db,
                        "SELECT COALESCE(SUM(status <> 'removed'), 0), COALESCE(SUM(status = 'done'), 0), "
                        "COALESCE(SUM(status IN ('todo','in_progress','waiting','someday')), 0), COALESCE(SUM(status "
                        "<> 'removed' AND goal_scope = 'added'), 0), COALESCE(SUM(status = 'removed'), 0) FROM task "
                        "WHERE goal_id = ?1 AND parent_id IS NULL AND kind <> 'reminder'");
  select.bind(1, id);
  select.step();
  return {select.integer(0), select.integer(1), select.integer(2), select.integer(3), select.integer(4)};
}

// Needing one done task keeps an empty goal from finishing, and a waiting or someday task still
// counts as open.
std::optional<GoalRef> finish_if_complete(sqlite3* db, std::int64_t id, std::string_view now) {
  const auto goal = get_goal(db, id);
  if (!goal) return std::nullopt;
  const GoalCounts tally = counts(db, id);
  if (goal->status != "active" || tally.done < 1 || tally.open != 0) return std::nullopt;
  sql::Statement(db, "UPDATE goal_tag SET status = 'done', finished_at = ?2, updated_at = ?2 WHERE id = ?1")
      .bind(1, id)
      .bind(2, now)
      .run();
  return GoalRef{goal->id, goal->name};
}

vx::ordered_json finished_brief_to_json(const FinishedBrief& brief) {
  vx::ordered_json out;
  out["id"] = brief.id;
  out["name"] = brief.name;
  out["colour"] = brief.colour;
  out["finishedAt"] = brief.finished_at;
  out["tasksDone"] = brief.tasks_done;
  return out;
}

// The span includes from and excludes to, so adjoining spans do not report a goal twice.
std::vector<FinishedBrief> finished_between(sqlite3* db, std::string_view from, std::string_view to) {
  sql::Statement select(db,
                        "SELECT id, name, colour, finished_at FROM goal_tag WHERE status = 'done' AND finished_at >= "
                        "?1 AND finished_at < ?2 ORDER BY finished_at, id");
  select.bind(1, from).bind(2, to);
  std::vector<FinishedBrief> out;
  while (select.step()) {
    const std::int64_t id = select.integer(0);
    // The tally is taken at the time of the call, not when the goal finished.
    out.push_back({id, select.text(1), select.text(2), select.text(3), counts(db, id).done});
  }
  return out;
}

}  // namespace goals
