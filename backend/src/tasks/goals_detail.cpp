// The goal page: one read over a goal's top-level tasks gives its progress, pace, a day strip of up to 120 days,
// the tasks grouped by status and the trail of what happened to them. Nothing is written.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_detail.hpp"

namespace goals {
namespace {

// Both ends of the strip count towards this: strip_of starts at most 119 days before the last day,
// which makes 120 entries.
constexpr std::int64_t kStripDays = 120;
// Bound as the LIMIT of a newest-first query, so the oldest events are the ones left out.
constexpr std::int64_t kTrailLimit = 50;

struct GroupSpec {
  const char* status;
  const char* label;
};
// The order here is the order of the groups on the page. A task whose status is not listed still
// counts in the progress but appears in no group.
constexpr std::array<GroupSpec, 5> kGroups = {{{"in_progress", "In progress"},
                                               {"todo", "To do"},
                                               {"waiting", "Waiting"},
                                               {"someday", "Someday"},
                                               {"done", "Done"}}};

std::optional<std::int64_t> day_of(const std::optional<std::string>& date) {
  return date ? tasks::day_number(*date) : std::nullopt;
}

// The day a UTC stamp falls on once the offset is applied, or none for a stamp that cannot be
// read. Callers choose their own fallback: detail takes today, trail_of an empty text.
std::optional<std::int64_t> local_day(std::string_view stamp, std::int64_t offset) {
  const auto minutes = tasks::stamp_minutes(stamp);
  if (!minutes) return std::nullopt;
  return time_zone::wall_day_of_utc(*minutes, offset);
}

// The day a task stands on in the strip: its due day, else (without a due date) its deadline day.
std::optional<std::string> strip_date(const tasks::Task& task) {
  return task.due_date ? task.due_date : task.deadline_date;
}

// Cuts a value down to its date part, so "2024-03-05T09:00" gives "2024-03-05". A shorter value
// gives none; longer ones are cut without checking that they hold a date.
std::optional<std::string> first_ten(const std::optional<std::string>& value) {
  if (!value || value->size() < 10) return std::nullopt;
  return value->substr(0, 10);
}

// Progress by task count and, when enough tasks have a length, by planned minutes. Percentages
// round down: 2 of 3 tasks done gives 66. An empty list gives 0 percent and no percentage by time.
Progress progress_of(const std::vector<tasks::Task>& list) {
  Progress p;
  for (const tasks::Task& task : list) {
    const bool done = task.status == "done";
    ++p.tasks_total;
    if (done) ++p.tasks_done;
    // Tests whether a length is present, not its size: a length of 0 still counts in with_length
    // and adds no minutes.
    if (!task.timebox_min) continue;
    ++p.with_length;
    p.planned_minutes += *task.timebox_min;
    if (done) p.planned_minutes_done += *task.timebox_min;
  }
  p.percent = p.tasks_total ? p.tasks_done * 100 / p.tasks_total : 0;
  // At least 70 in 100 tasks need a length, compared in whole numbers: 7 of 10 passes (700 >=
  // 700), 2 of 3 does not (200 < 210).
  p.by_time = p.tasks_total > 0 && p.with_length * 100 >= p.tasks_total * 70;
  // Lengths that are all 0 would make this divide by zero, hence the check for at least one
  // planned minute.
  if (p.by_time && p.planned_minutes >= 1) p.percent_by_time = p.planned_minutes_done * 100 / p.planned_minutes;
  return p;
}

// Gives one entry for each task not done, even when it has no day, because pace_status takes the
// size of this vector as the number of open tasks.
std::vector<std::optional<std::int64_t>> pace_days(const std::vector<tasks::Task>& list,
                                                   std::optional<std::int64_t> finish) {
  std::vector<std::optional<std::int64_t>> days;
  for (const tasks::Task& task : list) {
    if (task.status == "done") continue;
    const auto deadline = day_of(task.deadline_date), due = day_of(task.due_date);
    // A deadline past the finish-by day outranks the due day, so the task counts as running over.
    // With finish 100, due 95 and deadline 103 the entry is 103; with deadline 98 it is 95.
    if (deadline && finish && *deadline > *finish) days.push_back(deadline);
    else if (due) days.push_back(due);
    else days.push_back(deadline);
  }
  return days;
}

// Order for the groups that are not done: tasks with a due date first, by date, then time, then
// manual order, then id. The id settles the last ties, which keeps this a strict order as
// std::sort requires. A deadline plays no part here.
bool open_before(const tasks::Task& a, const tasks::Task& b) {
  if (a.due_date.has_value() != b.due_date.has_value()) return a.due_date.has_value();
  // Past the check above both dates are present or both absent, so two unequal ones are both
  // present and can be dereferenced.
  if (a.due_date != b.due_date) return *a.due_date < *b.due_date;
  // "99:99" sorts as text after every real time, which puts tasks without a time at the end of
  // their day.
  const std::string at = a.due_time.value_or("99:99"), bt = b.due_time.value_or("99:99");
  if (at != bt) return at < bt;
  return a.sort != b.sort ? a.sort < b.sort : a.id < b.id;
}

// Order for the done group: latest finish first, tasks without a finish stamp last, and the higher
// id first among equal stamps.
bool done_before(const tasks::Task& a, const tasks::Task& b) {
  if (a.done_at.has_value() != b.done_at.has_value()) return a.done_at.has_value();
  if (a.done_at != b.done_at) return *a.done_at > *b.done_at;
  return a.id > b.id;
}

// Builds one entry per day from first to end, each with the tasks standing on it and the tasks
// moved away from it. With start 10 and end 200 the strip runs from 81 to 200.
Strip strip_of(sqlite3* db, std::int64_t goal_id, const std::vector<tasks::Task>& list, std::int64_t today,
               std::int64_t start, std::optional<std::int64_t> finish) {
  std::optional<std::int64_t> last;
  for (const tasks::Task& task : list) {
    // The same choice as strip_date, as a day number: the deadline counts only when there is no
    // due date.
    const auto day = task.due_date ? day_of(task.due_date) : day_of(task.deadline_date);
    if (day && (!last || *day > *last)) last = day;
  }
  // A finish-by date fixes the last day even when tasks stand later. Without one the strip reaches
  // the latest task day, or today if that is later.
  std::int64_t end = finish ? *finish : std::max(last.value_or(today), today);
  // A finish-by day before the start would leave an empty range; this keeps at least one day in
  // the strip.
  end = std::max(end, start);
  const std::int64_t first = std::max(end - (kStripDays - 1), start);

  // Holds only the tasks of the list, which has no reminder items. The query below does not filter
  // those out, so the lookup in this map is what drops their moves.
  std::unordered_map<std::int64_t, std::string> titles;
  for (const tasks::Task& task : list) titles[task.id] = task.title;
  struct Move {
    std::int64_t task;
    std::optional<std::string> from, to;
  };
  std::vector<Move> moves;
  sql::Statement select(db,
                        "SELECT e.task_id, e.from_value, e.to_value FROM task_event e JOIN task t ON t.id = e.task_id "
                        "WHERE t.goal_id = ?1 AND t.parent_id IS NULL AND t.status <> 'removed' AND e.kind = 'moved' "
                        "ORDER BY e.id");
  select.bind(1, goal_id);
  while (select.step()) moves.push_back({select.integer(0), select.optional_text(1), select.optional_text(2)});

  Strip strip{tasks::date_text(first), tasks::date_text(end), {}};
  for (std::int64_t day = first; day <= end; ++day) {
    StripDay entry{tasks::date_text(day), day == today, finish && *finish == day, {}, {}};
    for (const tasks::Task& task : list) {
      // Compared as text, so a stored date matches only in the form date_text writes. A task with
      // no date matches no day.
      if (strip_date(task) == entry.date) entry.tasks.push_back({task.id, task.title, task.status});
    }
    for (const Move& move : moves) {
      const auto found = titles.find(move.task);
      // A move shows on the day the task left. A task moved from the 3rd to the 5th and then to
      // the 8th leaves a mark on both the 3rd and the 5th.
      if (found == titles.end() || first_ten(move.from) != entry.date) continue;
      entry.moved_from.push_back({move.task, found->second, first_ten(move.to)});
    }
    strip.days.push_back(std::move(entry));
  }
  return strip;
}

// Fills the groups in the order of kGroups and leaves out empty ones. Sub-tasks and move counts
// are queried per task, so the number of queries grows with the list.
std::vector<TaskGroup> groups_of(sqlite3* db, const std::vector<tasks::Task>& list) {
  std::vector<TaskGroup> groups;
  for (const GroupSpec& spec : kGroups) {
    std::vector<tasks::Task> members;
    for (const tasks::Task& task : list) {
      if (task.status == spec.status) members.push_back(task);
    }
    if (members.empty()) continue;
    std::sort(members.begin(), members.end(), std::string_view(spec.status) == "done" ? done_before : open_before);
    TaskGroup group{spec.status, spec.label, {}};
    for (tasks::Task& task : members) {
      auto subtasks = tasks::tasks_where(db, "t.parent_id = ?1 AND t.status <> 'removed'", "t.sort, t.id", {task.id});
      // Read before the task is moved into its row below, since its text fields cannot be relied
      // on after that. "added" is the scope move_tasks writes.
      const bool added = task.goal_scope == std::optional<std::string>("added");
      const std::int64_t moved = tasks::moved_count(db, task.id);
      group.tasks.push_back({std::move(task), std::move(subtasks), added, moved});
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

// The latest events of the goal's tasks, newest first, with the event id settling equal stamps. Of
// the edits, only those that set the goal to this goal's uid are taken, so moving a task out or
// into another goal adds no entry.
std::vector<TrailEntry> trail_of(sqlite3* db, const Goal& goal, std::int64_t offset) {
  sql::Statement select(
      db,
      "SELECT e.task_id, e.at, e.kind, e.field, e.from_value, e.to_value, t.title FROM task_event e JOIN task t ON "
      "t.id = e.task_id WHERE t.goal_id = ?1 AND t.parent_id IS NULL AND t.status <> 'removed' AND ( (e.kind = "
      "'done' AND e.field = 'status') OR (e.kind = 'status' AND e.to_value = 'in_progress') OR e.kind = 'moved' OR "
      "(e.kind = 'edited' AND e.field = 'goal' AND e.to_value = ?2)) ORDER BY e.at DESC, e.id DESC LIMIT ?3");
  select.bind(1, goal.id).bind(2, goal.uid).bind(3, kTrailLimit);
  std::vector<TrailEntry> out;
  while (select.step()) {
    const std::string kind = select.text(2);
    TrailEntry entry;
    // The query lets through four kinds of event, so what remains after the first three tests is
    // the edit that linked the task to this goal.
    entry.kind = kind == "done" ? "finished" : kind == "status" ? "started" : kind == "moved" ? "moved" : "added";
    entry.at = select.text(1);
    const auto day = local_day(entry.at, offset);
    entry.day = day ? tasks::date_text(*day) : "";
    entry.task_id = select.integer(0);
    entry.title = select.text(6);
    // Only moves carry days in these columns; the event move_tasks records holds goal uids there,
    // which first_ten would cut into something that looks like a value.
    if (kind == "moved") {
      entry.from_day = first_ten(select.optional_text(4));
      entry.to_day = first_ten(select.optional_text(5));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// The offset and the date are checked before any read, and a goal that does not exist throws. One
// task list then feeds progress, pace, strip and groups, so these agree on which tasks count; the
// counts and the trail come from their own queries.
GoalDetail detail(sqlite3* db, std::int64_t id, std::string_view today_text, std::int64_t offset) {
  tasks::check_offset_minutes(offset);
  const auto today = tasks::day_number(today_text);
  if (!today) throw vx::Failure("That date is not a real date.");
  const Goal goal = require_goal(db, id);
  // The goal starts on the local day it was created; a creation stamp that cannot be read makes it
  // start today.
  const std::int64_t start = local_day(goal.created_at, offset).value_or(*today);
  const auto finish = day_of(goal.finish_by);
  // Reminder items never belong to a goal's work: they are left out of its tasks and its progress.
  const auto list = tasks::tasks_where(
      db, "t.goal_id = ?1 AND t.parent_id IS NULL AND t.status <> 'removed' AND t.kind <> 'reminder'", "t.sort, t.id",
      {id});
  GoalDetail out;
  out.goal = goal;
  out.started_on = tasks::date_text(start);
  // Goes negative once the finish-by day has passed: finish 100 on day 103 gives -3. It stays
  // empty without a finish-by date.
  if (finish) out.days_left = *finish - *today;
  out.counts = counts(db, id);
  out.progress = progress_of(list);
  out.pace = pace_status(goal.status, finish, *today, pace_days(list, finish));
  out.strip = strip_of(db, id, list, *today, start, finish);
  out.groups = groups_of(db, list);
  out.trail = trail_of(db, goal, offset);
  return out;
}

// Optional values are written through or_null, so their keys are present even when there is no
// value.
vx::ordered_json detail_to_json(const GoalDetail& d) {
  vx::ordered_json out;
  out["goal"] = goal_to_json(d.goal);
  out["startedOn"] = d.started_on;
  out["daysLeft"] = vx::or_null(d.days_left);
  out["counts"] = counts_to_json(d.counts);
  vx::ordered_json progress;
  progress["tasksDone"] = d.progress.tasks_done;
  progress["tasksTotal"] = d.progress.tasks_total;
  progress["percent"] = d.progress.percent;
  progress["withLength"] = d.progress.with_length;
  progress["plannedMinutes"] = d.progress.planned_minutes;
  progress["plannedMinutesDone"] = d.progress.planned_minutes_done;
  progress["byTime"] = d.progress.by_time;
  progress["percentByTime"] = vx::or_null(d.progress.percent_by_time);
  out["progress"] = std::move(progress);
  out["pace"] = pace_to_json(d.pace);
  vx::ordered_json strip;
  strip["from"] = d.strip.from;
  strip["to"] = d.strip.to;
  // Set to an array up front because a new JSON value is null: without this, a list with no
  // entries would be sent as null instead of []. The other lists here do the same.
  strip["days"] = vx::ordered_json::array();
  for (const StripDay& day : d.strip.days) {
    vx::ordered_json entry;
    entry["date"] = day.date;
    entry["today"] = day.today;
    entry["finishBy"] = day.finish_by;
    entry["tasks"] = vx::ordered_json::array();
    for (const StripTask& t : day.tasks) entry["tasks"].push_back({{"id", t.id}, {"title", t.title}, {"status", t.status}});
    entry["movedFrom"] = vx::ordered_json::array();
    for (const StripMove& m : day.moved_from) {
      vx::ordered_json move;
      move["id"] = m.id;
      move["title"] = m.title;
      move["toDate"] = vx::or_null(m.to_date);
      entry["movedFrom"].push_back(std::move(move));
    }
    strip["days"].push_back(std::move(entry));
  }
  out["strip"] = std::move(strip);
  out["groups"] = vx::ordered_json::array();
  for (const TaskGroup& group : d.groups) {
    vx::ordered_json g;
    g["status"] = group.status;
    g["label"] = group.label;
    g["tasks"] = vx::ordered_json::array();
    for (const GoalTaskRow& row : group.tasks) {
      vx::ordered_json r;
      r["task"] = tasks::task_to_json(row.task);
      r["subtasks"] = tasks::tasks_to_json(row.subtasks);
      r["addedLater"] = row.added_later;
      r["movedCount"] = row.moved_count;
      g["tasks"].push_back(std::move(r));
    }
    out["groups"].push_back(std::move(g));
  }
  out["trail"] = vx::ordered_json::array();
  for (const TrailEntry& t : d.trail) {
    vx::ordered_json e;
    e["kind"] = t.kind;
    e["at"] = t.at;
    e["day"] = t.day;
    e["taskId"] = t.task_id;
    e["title"] = t.title;
    e["fromDay"] = vx::or_null(t.from_day);
    e["toDay"] = vx::or_null(t.to_day);
    out["trail"].push_back(std::move(e));
  }
  return out;
}

}  // namespace goals
