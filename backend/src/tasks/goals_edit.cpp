// Creating a goal with its first tasks (all or nothing), editing its fields, deleting it (its tasks kept and
// unlinked), and the person's status changes.
#include <algorithm>

#include "common/failure.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_services.hpp"

namespace goals {
namespace {

// Exactly 100 tasks are still accepted; the check in create refuses from 101.
constexpr std::size_t kMostFirstTasks = 100;

// Turns the caller's date into a day number, or throws, so create and update stop on a bad date
// before they open a transaction.
std::int64_t today_number(std::string_view today) {
  const auto day = tasks::day_number(today);
  if (!day) throw vx::Failure("That date is not a real date.");
  return *day;
}

std::string clash(const std::string& other) { return "There is already a goal called " + other + "."; }

// One column to set in update. The column name goes straight into the SQL text, so it must stay a
// literal from this code; the value is bound, and an empty one stores NULL.
struct Change {
  const char* column;
  std::optional<std::string> value;
};

}  // namespace

vx::ordered_json goal_created_to_json(const GoalCreated& created) {
  vx::ordered_json out;
  out["goal"] = goal_to_json(created.goal);
  out["tasks"] = vx::ordered_json::array();
  for (const tasks::Task& task : created.tasks) out["tasks"].push_back(tasks::task_to_json(task));
  return out;
}

// Checks that need no database come first. The name and colour checks read stored goals, so they
// run inside the transaction that also inserts the goal and its tasks; a throw at any task leaves
// neither goal nor tasks behind.
GoalCreated create(sqlite3* db, const GoalInput& input, std::string_view now, std::string_view today,
                   std::int64_t offset, bool remind_at_task_time) {
  tasks::check_now(now);
  tasks::check_offset_minutes(offset);
  const std::int64_t day = today_number(today);
  const std::string name = clean_name(input.name);
  const auto finish_by = clean_finish_by(input.finish_by, day);
  const auto note = clean_note(input.note);
  if (input.tasks.size() > kMostFirstTasks)
    throw vx::Failure("That is more tasks than a goal can be made with at once. Add the rest on the goal page.");
  for (const tasks::NewTask& task : input.tasks) {
    if (task.parent_id) throw vx::Failure("A goal's first tasks are tasks, not sub-tasks.");
  }

  sql::WriteTransaction transaction(db);
  // Checked in the same transaction as the insert, so no other writer can take the name in
  // between.
  if (const auto other = name_taken(db, name, std::nullopt)) throw vx::Failure(clash(*other));
  const std::string colour = clean_colour(db, input.colour);
  sql::Statement insert(db,
                        "INSERT INTO goal_tag (uid, name, colour, finish_by, note, status, created_at, updated_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, 'active', ?6, ?6)");
  insert.bind(1, tasks::new_uid()).bind(2, name).bind(3, colour).bind(4, finish_by).bind(5, note).bind(6, now);
  insert.run();
  // Must be read before the tasks are inserted, because each later insert on this connection
  // replaces the last row id.
  const std::int64_t goal_id = sqlite3_last_insert_rowid(db);
  std::vector<std::int64_t> ids;
  // Each task is copied, since the input is const, and its goal and planned flag are overwritten
  // whatever the caller put there.
  for (tasks::NewTask task : input.tasks) {
    task.goal_id = goal_id;
    task.planned = true;
    // Passes "original" where move_tasks writes "added"; the goal page shows only "added" tasks as
    // added later.
    ids.push_back(tasks::insert_new_task(db, task, now, offset, remind_at_task_time, "original").id);
  }
  GoalCreated created{require_goal(db, goal_id), {}};
  // Read back once all inserts are done and before the commit, so the result holds the rows as
  // stored.
  for (std::int64_t id : ids) created.tasks.push_back(tasks::require_task(db, id));
  transaction.commit();
  return created;
}

// Fields absent from the patch stay as they are, and those equal to the stored value are dropped.
// If nothing is left, the goal is returned without a write and updated_at keeps its value.
Goal update(sqlite3* db, std::int64_t id, const GoalPatch& patch, std::string_view now, std::string_view today) {
  tasks::check_now(now);
  const std::int64_t day = today_number(today);
  sql::WriteTransaction transaction(db);
  const Goal goal = require_goal(db, id);
  std::vector<Change> changes;
  if (patch.name) {
    const std::string name = clean_name(*patch.name);
    if (name != goal.name) {
      // A finished goal may take a name already in use; set_status makes the same check when the
      // goal leaves "done".
      if (goal.status != "done") {
        if (const auto other = name_taken(db, name, id)) throw vx::Failure(clash(*other));
      }
      changes.push_back({"name", name});
    }
  }
  // An empty date clears the stored one. clean_finish_by, which takes today into account, runs
  // only on a date that differs from the stored one, so sending the same date again does not pass
  // through it.
  if (patch.finish_by) {
    const auto finish_by = tasks::clean_date(*patch.finish_by);
    if (!finish_by && goal.finish_by) changes.push_back({"finish_by", std::nullopt});
    if (finish_by && finish_by != goal.finish_by) changes.push_back({"finish_by", clean_finish_by(finish_by, day)});
  }
  if (patch.colour) {
    const std::string colour(palette_colour(*patch.colour));
    if (colour != goal.colour) changes.push_back({"colour", colour});
  }
  if (patch.note) {
    const auto note = clean_note(*patch.note);
    if (note != goal.note) changes.push_back({"note", note});
  }
  if (changes.empty()) return goal;
  changes.push_back({"updated_at", std::string(now)});

  // Builds the SET list from the changes. A new name and note give "name = ?1, note = ?2,
  // updated_at = ?3 WHERE id = ?4", and the binds below follow the same numbering.
  std::string statement = "UPDATE goal_tag SET ";
  for (std::size_t i = 0; i < changes.size(); ++i)
    statement += std::string(i ? ", " : "") + changes[i].column + " = ?" + std::to_string(i + 1);
  statement += " WHERE id = ?" + std::to_string(changes.size() + 1);
  sql::Statement write(db, statement);
  for (std::size_t i = 0; i < changes.size(); ++i) write.bind(int(i + 1), changes[i].value);
  write.bind(int(changes.size() + 1), id);
  write.run();
  Goal changed = require_goal(db, id);
  transaction.commit();
  return changed;
}

std::int64_t delete_goal(sqlite3* db, std::int64_t id, std::string_view now) {
  tasks::check_now(now);
  // Makes SQLite overwrite deleted content with zeros. The setting belongs to the connection and
  // stays on after this call.
  sql::exec(db, "PRAGMA secure_delete = ON");
  sql::WriteTransaction transaction(db);
  const Goal goal = require_goal(db, id);
  // The ids are collected first so that the updates do not change goal_id while the select on it
  // is still stepping. There is no filter on status or parent, so removed tasks and sub-tasks are
  // unlinked too.
  std::vector<std::int64_t> ids;
  sql::Statement select(db, "SELECT id FROM task WHERE goal_id = ?1 ORDER BY id");
  select.bind(1, id);
  while (select.step()) ids.push_back(select.integer(0));
  sql::Statement unlink(db, "UPDATE task SET goal_id = NULL, goal_scope = NULL, updated_at = ?2 WHERE id = ?1");
  for (std::int64_t task : ids) {
    unlink.bind(1, task).bind(2, now);
    unlink.run();
    unlink.reset();
    // The event keeps the goal's uid as the old value, which still names the goal after its row is
    // gone.
    tasks::record_event(db, {task, now, false, "edited", "goal", goal.uid, std::nullopt});
  }
  // Runs after every task is unlinked, so no task refers to a goal that has been deleted.
  sql::Statement(db, "DELETE FROM goal_tag WHERE id = ?1").bind(1, id).run();
  transaction.commit();
  return static_cast<std::int64_t>(ids.size());
}

// Moves a goal to a status if its present one is in `accepted`. Asking for the status it already
// has returns it unchanged, before that list is looked at.
Goal set_status(sqlite3* db, std::int64_t id, const std::vector<std::string_view>& accepted,
                std::string_view status, std::string_view now) {
  tasks::check_now(now);
  sql::WriteTransaction transaction(db);
  const Goal goal = require_goal(db, id);
  if (goal.status == status) return goal;
  if (std::find(accepted.begin(), accepted.end(), goal.status) == accepted.end())
    throw vx::Failure("That goal is finished. Reopen it first.");
  // Finished goals do not hold on to their names, so leaving "done" needs the name to be free
  // among the others.
  if (goal.status == "done") {
    if (const auto other = name_taken(db, goal.name, id)) throw vx::Failure(clash(*other));
  }
  sql::Statement write(db, "UPDATE goal_tag SET status = ?2, finished_at = ?3, updated_at = ?4 WHERE id = ?1");
  write.bind(1, id).bind(2, status);
  // Only "done" sets a finish stamp; any other status clears it, so a reopened goal carries none.
  write.bind(3, status == "done" ? std::optional<std::string>(std::string(now)) : std::nullopt).bind(4, now);
  write.run();
  Goal changed = require_goal(db, id);
  transaction.commit();
  return changed;
}

Goal reopen(sqlite3* db, std::int64_t id, std::string_view now) {
  const Goal goal = require_goal(db, id);
  // Without this a paused goal would reach set_status, which accepts only "done" here, and be
  // refused instead of returned as it is.
  if (goal.status != "done") return goal;
  return set_status(db, id, {"done"}, "active", now);
}

}  // namespace goals
