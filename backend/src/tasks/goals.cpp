#include "tasks/goals.hpp"

#include "common/failure.hpp"
#include "protection/sql.hpp"

namespace goals {

vx::ordered_json goal_ref_to_json(const GoalRef& goal) {
  vx::ordered_json out;
  out["id"] = goal.id;
  out["name"] = goal.name;
  out["uid"] = goal.uid;
  out["colour"] = goal.colour;
  return out;
}

Goal require_goal(sqlite3* db, std::int64_t id) {
  sql::Statement select(db,
                        "SELECT id, uid, name, colour, finish_by, note, status, created_at, updated_at, finished_at "
                        "FROM goal_tag WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) throw vx::Failure("That goal no longer exists.");
  return {select.integer(0),       select.text(1),          select.text(2), select.text(3),
          select.optional_text(4), select.optional_text(5), select.text(6), select.text(7),
          select.text(8),          select.optional_text(9)};
}

Reopen reopen_if_done(sqlite3* db, std::int64_t id, std::string_view now) {
  const Goal goal = require_goal(db, id);
  if (goal.status != "done") return {};
  sql::Statement same_name(db, "SELECT COUNT(*) FROM goal_tag WHERE name = ?1 AND status <> 'done' AND id <> ?2");
  same_name.bind(1, goal.name).bind(2, id);
  same_name.step();
  if (same_name.integer(0) > 0)
    return {std::nullopt, "There is already a goal called " + goal.name + ", so the finished one stays finished."};
  sql::Statement(db, "UPDATE goal_tag SET status = 'active', finished_at = NULL, updated_at = ?2 WHERE id = ?1")
      .bind(1, id)
      .bind(2, now)
      .run();
  return {GoalRef{goal.id, goal.name, goal.uid, goal.colour}, std::nullopt};
}

std::string uid_of(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, "SELECT uid FROM goal_tag WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) throw vx::Failure("Query returned no rows");
  return select.text(0);
}

}  // namespace goals
