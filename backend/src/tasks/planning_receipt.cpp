// The receipt of a planning save: written with every key in order (null for an absent value, [] for an empty
// list), read back strictly, since a sent receipt decides what the undo writes.
#include <array>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "tasks/planning.hpp"
#include "tasks/planning_json.hpp"
#include "tasks/tasks_record.hpp"

namespace planning {
namespace {

// Converts a receipt to JSON and back, and fills it while a save is running. starting_from copies
// the counters and tomorrow's task out of the memory, and remember then adds each task as it stood
// before its first change. The nested records have required fields that identify what they
// describe, while the receipt itself may lack any key and takes the default for it. Reading and
// writing use the same key names, but only the reader goes through the arrays below, so a renamed
// key must be changed in both places.
constexpr std::array<const char*, 7> kBeforeKeys = {"id",      "status",       "dueDate",   "dueTime",
                                                    "starred", "timeboxStart", "timeboxMin"};
constexpr std::array<const char*, 3> kFinishedKeys = {"before", "recordId", "repeating"};
constexpr std::array<const char*, 3> kPlanBeforeKeys = {"kind", "startsOn", "before"};
constexpr std::array<const char*, 2> kNoteKeys = {"key", "value"};
constexpr std::array<const char*, 2> kGoalKeys = {"id", "name"};
// receipt_from_json picks these by index, so a key put in the middle moves every later index
// there.
constexpr std::array<const char*, 12> kReceiptKeys = {
    "created",       "changed",     "completed",   "plan",        "notes",         "skipsInRow",
    "skipsTotal",    "tomorrowFirst", "tomorrowFor", "ownTimeKept", "reminderAdded", "goalsFinished"};

vx::ordered_json before_to_json(const Before& b) {
  vx::ordered_json out;
  out["id"] = b.id;
  out["status"] = b.status;
  out["dueDate"] = vx::or_null(b.due_date);
  out["dueTime"] = vx::or_null(b.due_time);
  out["starred"] = b.starred;
  out["timeboxStart"] = vx::or_null(b.timebox_start);
  out["timeboxMin"] = vx::or_null(b.timebox_min);
  return out;
}

// The id, status and star must be present. An absent date, time or time box reads as null, meaning
// that the task had none before the save.
Before before_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "Before", kBeforeKeys.size());
  Before b;
  b.id = json_read::integer(fields.require(0, kBeforeKeys[0]));
  b.status = json_read::text(fields.require(1, kBeforeKeys[1]));
  b.due_date = planning_json::opt_text_at(fields, 2, kBeforeKeys[2]);
  b.due_time = planning_json::opt_text_at(fields, 3, kBeforeKeys[3]);
  b.starred = json_read::boolean(fields.require(4, kBeforeKeys[4]));
  b.timebox_start = planning_json::opt_text_at(fields, 5, kBeforeKeys[5]);
  b.timebox_min = planning_json::opt_integer_at(fields, 6, kBeforeKeys[6]);
  return b;
}

// All three fields are required, since the record id and the repeating mark cannot be worked out
// from the earlier state of the task.
Finished finished_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "Finished", kFinishedKeys.size());
  return {before_from_json(fields.require(0, kFinishedKeys[0])), json_read::integer(fields.require(1, kFinishedKeys[1])),
          json_read::boolean(fields.require(2, kFinishedKeys[2]))};
}

PlanBefore plan_before_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "PlanBefore", kPlanBeforeKeys.size());
  PlanBefore p{json_read::text(fields.require(0, kPlanBeforeKeys[0])),
               json_read::text(fields.require(1, kPlanBeforeKeys[1])), std::nullopt};
  const vx::json* before = fields.find(2, kPlanBeforeKeys[2]);
  // A null or absent value means no plan row existed before the save; that differs from a row with
  // empty fields, which is read as a plan.
  if (before && !before->is_null()) p.before = tasks::plan_from_json(*before);
  return p;
}

NoteBefore note_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "NoteBefore", kNoteKeys.size());
  // The key must be there, but its value may be null, for a note that did not exist before.
  return {json_read::text(fields.require(0, kNoteKeys[0])), planning_json::opt_text_at(fields, 1, kNoteKeys[1])};
}

FinishedGoal goal_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "GoalRef", kGoalKeys.size());
  return {json_read::integer(fields.require(0, kGoalKeys[0])), json_read::text(fields.require(1, kGoalKeys[1]))};
}

}  // namespace

// Lists the values in the order the struct declares them, so the two must be changed together.
// Only these seven are kept; other fields of the task are not in the receipt.
Before Before::of(const tasks::Task& task) {
  return {task.id, task.status, task.due_date, task.due_time, task.starred, task.timebox_start, task.timebox_min};
}

// Takes the values as they were loaded, so it has to run before the save stores a changed memory.
Receipt Receipt::starting_from(const Memory& memory) {
  Receipt receipt;
  receipt.skips_in_row = memory.skips_in_row;
  receipt.skips_total = memory.skips_total;
  receipt.tomorrow_first = memory.tomorrow_first;
  receipt.tomorrow_for = memory.tomorrow_for;
  return receipt;
}

// Call this before updating the task, since it copies the row as it stands now. It throws when the
// task is gone, which in a save leads to take_back.
tasks::Task Receipt::remember(sqlite3* db, std::int64_t id) {
  auto task = tasks::get_task(db, id);
  if (!task) throw vx::Failure("That task is not open any more.");
  for (const Before& earlier : changed) {
    // A second call for the same task keeps the first copy. If a task goes from starred to
    // unstarred and is then changed again, the receipt still says starred, while the caller gets
    // the current row.
    if (earlier.id == id) return *task;
  }
  changed.push_back(Before::of(*task));
  return *task;
}

vx::ordered_json receipt_to_json(const Receipt& r) {
  vx::ordered_json out;
  out["created"] = r.created;
  out["changed"] = vx::ordered_json::array();
  for (const Before& b : r.changed) out["changed"].push_back(before_to_json(b));
  out["completed"] = vx::ordered_json::array();
  for (const Finished& f : r.completed) {
    vx::ordered_json entry;
    entry["before"] = before_to_json(f.before);
    entry["recordId"] = f.record_id;
    entry["repeating"] = f.repeating;
    out["completed"].push_back(std::move(entry));
  }
  if (r.plan) {
    vx::ordered_json plan;
    // The earlier plan sits inside this object, so a null plan says that the save touched no plan
    // row, while a null inside it says that there was no row before.
    plan["kind"] = r.plan->kind;
    plan["startsOn"] = r.plan->starts_on;
    plan["before"] = tasks::plan_to_json(r.plan->before);
    out["plan"] = std::move(plan);
  } else {
    out["plan"] = nullptr;
  }
  out["notes"] = vx::ordered_json::array();
  for (const NoteBefore& n : r.notes) {
    vx::ordered_json entry;
    entry["key"] = n.key;
    entry["value"] = vx::or_null(n.value);
    out["notes"].push_back(std::move(entry));
  }
  out["skipsInRow"] = r.skips_in_row;
  // The counters and tomorrow's task written here are those from before the save, as starting_from
  // took them.
  out["skipsTotal"] = r.skips_total;
  out["tomorrowFirst"] = vx::or_null(r.tomorrow_first);
  out["tomorrowFor"] = vx::or_null(r.tomorrow_for);
  out["ownTimeKept"] = r.own_time_kept;
  out["reminderAdded"] = r.reminder_added;
  out["goalsFinished"] = vx::ordered_json::array();
  for (const FinishedGoal& g : r.goals_finished) {
    vx::ordered_json entry;
    entry["id"] = g.id;
    entry["name"] = g.name;
    out["goalsFinished"].push_back(std::move(entry));
  }
  return out;
}

Receipt receipt_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "Receipt", kReceiptKeys.size());
  // Pairs each index with its key and gives null when the key is absent, which list_at and the
  // tests below rely on.
  const auto at = [&](std::size_t i) { return fields.find(i, kReceiptKeys[i]); };
  Receipt r;
  r.created = planning_json::list_at(at(0), json_read::integer);
  r.changed = planning_json::list_at(at(1), before_from_json);
  r.completed = planning_json::list_at(at(2), finished_from_json);
  // Absent and null both mean that no plan was written.
  if (at(3) && !at(3)->is_null()) r.plan = plan_before_from_json(*at(3));
  r.notes = planning_json::list_at(at(4), note_from_json);
  // An absent counter keeps the default of a new Receipt; one that is present must pass the range
  // check in read_counter.
  if (at(5)) r.skips_in_row = read_counter(*at(5));
  if (at(6)) r.skips_total = read_counter(*at(6));
  if (at(7)) r.tomorrow_first = json_read::opt_integer(*at(7));
  if (at(8)) r.tomorrow_for = json_read::opt_text(*at(8));
  r.own_time_kept = planning_json::list_at(at(9), json_read::integer);
  r.reminder_added = planning_json::list_at(at(10), json_read::integer);
  r.goals_finished = planning_json::list_at(at(11), goal_from_json);
  return r;
}

}  // namespace planning
