// The goal list: a card for each goal not done (counts, days left, the next three open tasks), then the finished
// goals, newest first, each with a one-line summary.
#include "common/failure.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks_days.hpp"

namespace goals {
namespace {

// Reminder items never belong to a goal's work, so they are never its next tasks.
constexpr const char* kNextCondition =
    "t.goal_id = ?1 AND t.parent_id IS NULL AND t.kind <> 'reminder' AND t.status IN ('todo','in_progress','waiting')";
// The NULL test gives 0 or 1, so dated tasks come first. A due date counts before a deadline,
// tasks without a time end their day, and work in progress leads among equals. The LIMIT travels
// in this text, so each card gets at most three tasks.
constexpr const char* kNextOrder =
    "(COALESCE(t.due_date, t.deadline_date) IS NULL), COALESCE(t.due_date, t.deadline_date), "
    "COALESCE(t.due_time, t.deadline_time, '99:99'), (t.status <> 'in_progress'), t.sort, t.id LIMIT 3";

// Counts move events, not tasks: one task moved three times adds 3. COUNT(*) gives a row even when
// nothing matches, so the step needs no check.
std::int64_t moved_times(sqlite3* db, std::int64_t id) {
  sql::Statement count(db,
                       "SELECT COUNT(*) FROM task_event e JOIN task t ON t.id = e.task_id WHERE t.goal_id = ?1 AND "
                       "t.parent_id IS NULL AND t.status <> 'removed' AND e.kind = 'moved'");
  count.bind(1, id);
  count.step();
  return count.integer(0);
}

}  // namespace

// For 1, 0 and 2 this gives "1 task done, 0 added later, moved 2 times".
std::string finished_summary(std::int64_t done, std::int64_t added_later, std::int64_t moved) {
  const std::string tasks_done = done == 1 ? "1 task" : std::to_string(done) + " tasks";
  const std::string times = moved == 1 ? "1 time" : std::to_string(moved) + " times";
  return tasks_done + " done, " + std::to_string(added_later) + " added later, moved " + times;
}

GoalList list(sqlite3* db, std::string_view today) {
  const auto day = tasks::day_number(today);
  if (!day) throw vx::Failure("That date is not a real date.");
  // The goals, their counts and their next tasks come from many queries; one read transaction
  // makes them all see the same state.
  sql::ReadTransaction snapshot(db);
  GoalList out;
  // Paused goals are listed here as well. Goals without a finish-by date come last, then creation
  // order decides.
  for (Goal& goal : goals_where(db, "status <> 'done'", "(finish_by IS NULL), finish_by, created_at, id")) {
    GoalCard card;
    if (goal.finish_by) {
      // A date that cannot be read leaves days_left empty, as if there were none; a past one makes
      // it negative.
      if (const auto by = tasks::day_number(*goal.finish_by)) card.days_left = *by - *day;
    }
    card.counts = counts(db, goal.id);
    card.next = tasks::tasks_where(db, kNextCondition, kNextOrder, {goal.id});
    // Moved only now, because the lines above still read the goal's id and finish-by date.
    card.goal = std::move(goal);
    out.goals.push_back(std::move(card));
  }
  // Only the 500 most recently finished goals are returned; older ones drop out of the list.
  for (Goal& goal : goals_where(db, "status = 'done'", "finished_at DESC, id DESC LIMIT 500")) {
    const GoalCounts tally = counts(db, goal.id);
    const std::int64_t moved = moved_times(db, goal.id);
    out.finished.push_back(
        {std::move(goal), tally.done, tally.added_later, moved, finished_summary(tally.done, tally.added_later, moved)});
  }
  return out;
}

// Shared with the goal page, so both send the counts under the same keys.
vx::ordered_json counts_to_json(const GoalCounts& c) {
  vx::ordered_json out;
  out["total"] = c.total;
  out["done"] = c.done;
  out["open"] = c.open;
  out["addedLater"] = c.added_later;
  out["removed"] = c.removed;
  return out;
}

vx::ordered_json goal_list_to_json(const GoalList& list) {
  vx::ordered_json out;
  out["goals"] = vx::ordered_json::array();
  for (const GoalCard& card : list.goals) {
    vx::ordered_json entry;
    entry["goal"] = goal_to_json(card.goal);
    entry["counts"] = counts_to_json(card.counts);
    entry["daysLeft"] = vx::or_null(card.days_left);
    entry["next"] = tasks::tasks_to_json(card.next);
    out["goals"].push_back(std::move(entry));
  }
  out["finished"] = vx::ordered_json::array();
  for (const FinishedGoal& f : list.finished) {
    vx::ordered_json entry;
    entry["goal"] = goal_to_json(f.goal);
    entry["tasksDone"] = f.tasks_done;
    entry["addedLater"] = f.added_later;
    entry["movedTimes"] = f.moved_times;
    entry["summary"] = f.summary;
    out["finished"].push_back(std::move(entry));
  }
  return out;
}

}  // namespace goals
