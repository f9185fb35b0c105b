// Applying a card writes its change through the task store and keeps a receipt of what it did; undoing reads
// that receipt back. Each store write commits by itself; nothing spans the writes of one card.
#include <algorithm>

#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/planning.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_removal.hpp"
#include "tasks/tasks_status.hpp"

namespace assistant_proposals {

namespace {

using assistant_tools::Tool;

// Refusal for a payload that has no usable task id or values, and for a kind of card that
// run_apply has no writer for.
constexpr const char* kChangesNothing = "That is not a card that can change anything.";
constexpr const char* kNothingToUndo = "There is nothing to undo on this card.";
// Used by both undo paths that compare the task with its receipt before writing, undo_change and
// undo_completion.
constexpr const char* kChangedSince = "This task changed since, so it was left as it is.";
// How long a finished round of a repeating task can be undone; complete() adds it to the current
// moment to set undo_until.
constexpr std::int64_t kRoundUndoSeconds = 120;

// Gives none for a non-object, a missing key, a fraction or an unsigned number above INT64_MAX.
// That last check comes before the signed read, which would otherwise turn such a value into a
// wrong id.
std::optional<std::int64_t> integer_at(const vx::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !(found->is_number_integer())) return std::nullopt;
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
  return found->get<std::int64_t>();
}

// The id comes back only if it is a readable integer; whether the task exists and is open is left
// to open_target.
std::int64_t task_id_of(const vx::json& values) {
  const auto id = integer_at(values, "taskId");
  if (!id) throw vx::Failure(kChangesNothing);
  return *id;
}

// A missing key, a null and a non-string all read as none, so receipts may hold null for "had no
// value". An empty string is still a value, which is why change() tests its status for emptiness
// as well.
std::optional<std::string> text_at(const vx::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

// The integers among a list's elements, in order; anything else gives none.
std::vector<std::int64_t> ids_of(const vx::json& object, const char* key) {
  // Calling find on json that is not an object gives end(), so a malformed receipt ends up as an
  // empty list here.
  std::vector<std::int64_t> out;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return out;
  for (const auto& item : *found)
    if (item.is_number_integer() && !(item.is_number_unsigned() && item.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
      out.push_back(item.get<std::int64_t>());
  return out;
}

// Serves both task and reminder cards; the flag only settles the check-in default and the kind
// shown in the result. The values are what build_new_task stored on the card, parsed back into a
// record.
CardWrite create_new(sqlite3* db, const vx::json& values, const reminders::Ctx& ctx, bool reminder_item) {
  tasks::NewTask record;
  try {
    record = tasks::new_task_from_json(values);
  } catch (const json_read::Error&) {
    // A parse error becomes a vx::Failure, the type that carries a sentence for the person.
    throw vx::Failure(kChangesNothing);
  }
  // The kind is trimmed before comparing, so " reminder " still counts as a reminder and gets no
  // check-in default.
  const bool is_reminder = record.kind && utf8::trim_white_space(*record.kind) == "reminder";
  // The person's default fills in only for a task that has a time box and no check-in setting of
  // its own. A value already on the record wins.
  if (!reminder_item && !record.end_checkin && record.timebox_min && !is_reminder)
    record.end_checkin = ctx.end_checkin_default;
  const tasks::Task made = tasks::create_task_with(db, record, ctx.now, ctx.offset_min, ctx.remind_at_task_time);
  CardWrite out;
  out.created.push_back(thing(reminder_item ? "reminder" : "task", made.id, made.title));
  // With only "created" in it, this receipt reaches the plain created branch of run_undo, after
  // the goal and moved branches have not matched.
  out.undo = vx::json{{"created", vx::json::array({made.id})}};
  return out;
}

// Reads the task and its open steps first, completes them together, then writes a receipt with the
// earlier status, due date and time that undo_completion works from.
CardWrite complete(sqlite3* db, const vx::json& values, const reminders::Ctx& ctx) {
  const std::int64_t id = task_id_of(values);
  const tasks::Task before = open_target(db, id);
  // The open steps the completion will close, so that its undo can reopen them.
  vx::json steps = vx::json::array();
  // This has to run before complete_task: afterwards the steps are done, the filter would miss
  // them and their separate statuses would be lost.
  for (const auto& step : tasks::tasks_where(db, "t.parent_id = ?1 AND t.status IN ('todo','in_progress','waiting','someday')",
                                             "t.id", {id}))
    steps.push_back(vx::json{{"id", step.id}, {"status", step.status}});
  tasks::CompleteInput input;
  input.note = text_at(values, "note").value_or("");
  // Closes the open steps along with the task, which is what the card's warning about open steps
  // announces.
  input.complete_children = true;
  const auto outcome = tasks::complete_task(db, id, input, ctx.now, tasks::date_text(ctx.day), ctx.offset_min, true);
  if (!outcome.done) throw vx::Failure("It could not be marked done.");
  CardWrite out;
  // Counts as a round only when the task had a repeat and the store reports a next due date. The
  // last round of a series has no next date, so it is undone like a one-time task.
  const bool repeating = outcome.next_due.has_value() && before.repeat_id.has_value();
  // Only a round gets a time limit: a completion at 10:00:00 can be undone until 10:02:00. For
  // other completions undo_until stays as CardWrite starts it.
  if (repeating)
    out.undo_until =
        assistant_store::stamp_of(assistant_store::stamp_secs(ctx.now).value_or(0) + kRoundUndoSeconds);
  out.changed.push_back(thing("task", id, before.title));
  out.undo = vx::json::object();
  out.undo["taskId"] = id;
  out.undo["beforeStatus"] = before.status;
  // The key is written even when there is no record, because run_undo tells a completion from a
  // change by the presence of "recordId", not by its value.
  out.undo["recordId"] = outcome.record_id ? vx::json(*outcome.record_id) : vx::json(nullptr);
  out.undo["repeating"] = repeating;
  // The due date and time from before the completion; undo_completion hands them back to the store
  // when it takes back a round.
  out.undo["dueDate"] = before.due_date ? vx::json(*before.due_date) : vx::json(nullptr);
  out.undo["dueTime"] = before.due_time ? vx::json(*before.due_time) : vx::json(nullptr);
  out.undo["steps"] = steps;
  return out;
}

// Creates a task that is already done, dated to the current day. Missing title and note become
// empty text, while the other fields stay unset.
CardWrite log(sqlite3* db, const vx::json& values, const reminders::Ctx& ctx) {
  tasks::LogDoneInput input;
  input.title = text_at(values, "title").value_or("");
  input.note = text_at(values, "note").value_or("");
  input.category_id = integer_at(values, "categoryId");
  input.goal_id = integer_at(values, "goalId");
  input.length_min = integer_at(values, "lengthMin");
  input.time = text_at(values, "time");
  const tasks::Task made = tasks::log_done(db, input, ctx.now, tasks::date_text(ctx.day), ctx.offset_min);
  CardWrite out;
  out.created.push_back(thing("task", made.id, made.title));
  // The key "logged" rather than "created" sends the undo down its own path, since this task is
  // already finished and has to be reopened before it is removed.
  out.undo = vx::json{{"logged", made.id}};
  return out;
}

// Goes through open_target first, so a task that was finished or removed while the card waited is
// refused before anything is written.
CardWrite remove(sqlite3* db, const vx::json& values, const reminders::Ctx& ctx) {
  const std::int64_t id = task_id_of(values);
  const tasks::Task before = open_target(db, id);
  tasks::remove_task(db, id, ctx.now, true);
  CardWrite out;
  out.changed.push_back(thing("task", id, before.title));
  out.undo = vx::json{{"removed", id}};
  return out;
}

// These two turn a missing value into an explicit null, so a receipt can record that a field was
// empty, not merely leave it out.
vx::json or_null(const std::optional<std::string>& v) { return v ? vx::json(*v) : vx::json(nullptr); }
vx::json or_null(const std::optional<std::int64_t>& v) { return v ? vx::json(*v) : vx::json(nullptr); }

// The ten fields an update can touch, as they stood.
vx::json before_of(const tasks::Task& t) {
  // The keys are spelled as in an update patch, which lets restoring_patch copy values across by
  // name.
  vx::json out = vx::json::object();
  out["title"] = t.title;
  out["notes"] = t.notes;
  out["dueDate"] = or_null(t.due_date);
  out["dueTime"] = or_null(t.due_time);
  out["timeboxStart"] = or_null(t.timebox_start);
  out["deadlineDate"] = or_null(t.deadline_date);
  out["deadlineTime"] = or_null(t.deadline_time);
  out["priority"] = or_null(t.priority);
  out["timeboxMin"] = or_null(t.timebox_min);
  out["categoryId"] = or_null(t.category_id);
  return out;
}

// A snapshot of the task just after the change; undo_change compares the current date, time and
// title with it.
vx::json after_of(const tasks::Task& t) {
  return vx::json{{"dueDate", or_null(t.due_date)}, {"dueTime", or_null(t.due_time)}, {"title", t.title},
                  {"status", t.status}};
}

// The patch that puts back every field the card's patch named (and the time box's start with a moved time).
vx::json restoring_patch(const vx::json& patch_keys, const vx::json& before) {
  // Only the keys of the first argument matter; its values are ignored. For a patch naming title
  // and dueTime on a task that was "A" at 09:00, the result is title "A", dueTime 09:00 and the
  // earlier timeboxStart.
  vx::json patch = vx::json::object();
  if (!patch_keys.is_object()) return patch;
  for (const auto& [key, value] : patch_keys.items()) {
    // The snapshot from before_of has no reminder, so copying this key would write a null.
    // undo_change sets the reminder itself from "reminderBefore".
    if (key == "reminder") continue;
    // A field that the snapshot lacks goes back as null, which clears it.
    patch[key] = before.is_object() && before.contains(key) ? before[key] : vx::json(nullptr);
  }
  if (patch_keys.contains("dueDate") || patch_keys.contains("dueTime"))
    patch["timeboxStart"] = before.is_object() && before.contains("timeboxStart") ? before["timeboxStart"] : vx::json(nullptr);
  return patch;
}

// Writes in two steps, first the fields and then the status, because the status has its own store
// call. If the second step fails, the first is put back before the error goes on.
CardWrite change(sqlite3* db, const vx::json& values, const reminders::Ctx& ctx) {
  const std::int64_t id = task_id_of(values);
  const tasks::Task before = open_target(db, id);
  // Taken before the update, which may replace the reminder; afterwards the earlier choice could
  // no longer be read from the task.
  const vx::json reminder_before = reminder_choice(db, id, before);
  const auto found = values.find("patch");
  // A card without a patch becomes null, which patch_from reads as an empty patch, so a change of
  // status alone still works.
  const vx::json patch_json = found != values.end() ? *found : vx::json(nullptr);
  const tasks::TaskPatch patch = patch_from(patch_json);
  tasks::Task after = tasks::update_task(db, id, patch, ctx.now, ctx.offset_min, true);
  const auto status = text_at(values, "status");
  // An absent, empty or unchanged status skips the second write.
  if (status && !status->empty() && *status != before.status) {
    try {
      after = tasks::set_status_as(db, id, *status, ctx.now, true, false);
    } catch (const vx::Failure&) {
      // No half-made change: the fields go back as the undo would put them before the card fails.
      try {
        tasks::update_task(db, id, patch_from(restoring_patch(patch_json, before_of(before))), ctx.now, ctx.offset_min,
                           true);
      } catch (const std::exception&) {
      }
      // Rethrows the status failure. An error while putting the fields back was swallowed by the
      // inner handler, so it cannot hide the reason the card failed.
      throw;
    }
  }
  CardWrite out;
  out.changed.push_back(thing("task", after.id, after.title));
  out.undo = vx::json::object();
  out.undo["taskId"] = id;
  out.undo["before"] = before_of(before);
  out.undo["beforeStatus"] = before.status;
  out.undo["after"] = after_of(after);
  // Keeps the whole patch object, though the undo uses only its key names: they say which fields
  // this card touched and so which ones may be put back.
  out.undo["patchKeys"] = patch_json.is_object() ? patch_json : vx::json(nullptr);
  out.undo["reminderBefore"] = reminder_before;
  return out;
}

// True while the task's current value still is what the change left.
bool still_as_left(const vx::json& after, const char* key, const std::optional<std::string>& now_value) {
  // No recorded value means nothing to compare, so the answer is true. A recorded null matches
  // only a field that is still empty, and recorded text must be equal: left at "09:00" and now
  // "10:00" gives false.
  if (!after.is_object() || !after.contains(key)) return true;
  const vx::json& left = after[key];
  if (left.is_string()) return now_value && *now_value == left.get<std::string>();
  return !now_value;
}

// Checks that the task is as the card left it, puts the fields back, then the reminder choice, and
// lastly the status.
void undo_change(sqlite3* db, const vx::json& receipt, const tasks::Task& task, const reminders::Ctx& ctx) {
  const auto after = receipt.find("after");
  const vx::json left = after != receipt.end() ? *after : vx::json(nullptr);
  // The check comes before any write, so a refused undo leaves the task untouched. It compares the
  // due date, due time and title, the three values most likely to show that the task was moved or
  // renamed since.
  if (task.status == "removed" || !still_as_left(left, "dueDate", task.due_date) ||
      !still_as_left(left, "dueTime", task.due_time) || !still_as_left(left, "title", task.title))
    throw vx::Failure(kChangedSince);
  const auto keys = receipt.find("patchKeys");
  const vx::json patch_keys = keys != receipt.end() ? *keys : vx::json(nullptr);
  const auto before = receipt.find("before");
  tasks::TaskPatch patch = patch_from(restoring_patch(patch_keys, before != receipt.end() ? *before : vx::json(nullptr)));
  // The reminder is restored only if the card's patch named it; otherwise the field stays unset in
  // the patch.
  if (patch_keys.is_object() && patch_keys.contains("reminder")) {
    const auto reminder = receipt.find("reminderBefore");
    patch.reminder = reminder != receipt.end() ? text_at(*reminder, "choice") : std::nullopt;
    // Without a recorded choice, "none" is sent explicitly, because an unset field would not ask
    // for the reminder to be taken off.
    if (!patch.reminder) patch.reminder = "none";
  }
  tasks::update_task(db, task.id, patch, ctx.now, ctx.offset_min, true);
  const auto before_status = text_at(receipt, "beforeStatus");
  if (!before_status) return;
  // Read again after the update, so the status comparison uses what is stored now and not the copy
  // passed in.
  const auto now = tasks::get_task(db, task.id);
  const std::string current = now ? now->status : "";
  if (current == *before_status) return;
  // Only open statuses are put back. open_target let change() start from nothing that was done or
  // removed, so other text in a receipt is ignored.
  if (*before_status == "todo" || *before_status == "waiting" || *before_status == "someday" ||
      *before_status == "in_progress")
    tasks::set_status_as(db, task.id, *before_status, ctx.now, true, false);
}

// Reopens the steps a completion closed, each only while it is still done.
void reopen_steps(sqlite3* db, const vx::json& receipt, const reminders::Ctx& ctx) {
  const auto steps = receipt.find("steps");
  if (steps == receipt.end() || !steps->is_array()) return;
  for (const auto& step : *steps) {
    const auto id = integer_at(step, "id");
    const auto status = text_at(step, "status");
    // A damaged entry is passed over, so one bad step does not keep the others from being
    // reopened.
    if (!id || !status) continue;
    const auto now = tasks::get_task(db, *id);
    // A step goes back to its own earlier status, so one that was waiting is waiting again. A step
    // that was reopened or removed in the meantime is left alone.
    if (now && now->status == "done") tasks::set_status_as(db, *id, *status, ctx.now, true, true);
  }
}

// Turns the ticked lines of the plan card into a single planning::save_day call and keeps the
// receipt that call returns.
CardWrite save_plan(sqlite3* db, const vx::json& values, const reminders::Ctx& ctx) {
  DayPlan plan;
  try {
    plan = ticked_lines(day_plan_from_json(values));
  } catch (const json_read::Error&) {
    throw vx::Failure(kChangesNothing);
  }
  // Stops before the store is called, so an entirely unticked card writes no plan.
  if (plan.picks.empty() && plan.carry.empty()) throw vx::Failure("Nothing is ticked, so there is nothing to make.");
  planning::DaySave save;
  // Carried tasks move to the day after the one on which the card is applied, counted from ctx.day
  // and not from the day the card was built.
  for (const auto& carry : plan.carry) save.carried.push_back({carry.task_id, "move", tasks::date_text(ctx.day + 1)});
  for (const auto& pick : plan.picks) save.three.push_back({pick.task_id, pick.start, pick.minutes});
  const planning::Receipt receipt = planning::save_day(db, ctx, save);
  CardWrite out;
  for (const auto& pick : plan.picks) out.changed.push_back(thing("task", pick.task_id, pick.title));
  for (const auto& carry : plan.carry) out.changed.push_back(thing("task", carry.task_id, carry.title));
  // The planner's own receipt is nested under "receipt", the first key run_undo looks for, so
  // planning::undo gets back what it wrote.
  out.undo = vx::json{{"receipt", vx::json(planning::receipt_to_json(receipt))}};
  return out;
}

// The new task of a goal's step: its title and day, everything else left as a new task has it.
tasks::NewTask step_task(const assistant_resolver::Step& step, std::optional<std::int64_t> goal_id,
                         const reminders::Ctx& ctx, bool dated) {
  tasks::NewTask record;
  record.title = step.title;
  // create_goal passes true and keeps the step's day and clock. add_to_goal passes false, so a new
  // task it makes has no date; its card shows none either.
  if (dated) {
    record.due_date = step.due_date;
    record.due_time = step.due_time;
  }
  record.goal_id = goal_id;
  record.source = "assistant";
  if (!record.end_checkin && record.timebox_min) record.end_checkin = ctx.end_checkin_default;
  return record;
}

// Works from the draft's steps rather than the card's values. The goal and its ticked tasks go to
// goals::create in one call, so the steps carry no goal id: the goal does not exist yet.
CardWrite create_goal(sqlite3* db, const assistant_resolver::Draft& draft, const reminders::Ctx& ctx) {
  goals::GoalInput input;
  input.name = draft.title.value_or("");
  input.finish_by = draft.finish_by;
  for (const auto& step : draft.steps)
    if (step.included) input.tasks.push_back(step_task(step, std::nullopt, ctx, true));
  const goals::GoalCreated made =
      goals::create(db, input, ctx.now, tasks::date_text(ctx.day), ctx.offset_min, ctx.remind_at_task_time);
  CardWrite out;
  out.created.push_back(thing("goal", made.goal.id, made.goal.name));
  vx::json ids = vx::json::array();
  for (const auto& task : made.tasks) {
    out.created.push_back(thing("task", task.id, task.title));
    ids.push_back(task.id);
  }
  // Both keys are needed to take the goal back: the goal to delete and the tasks that were made
  // with it.
  out.undo = vx::json{{"goal", made.goal.id}, {"created", ids}};
  return out;
}

// A ticked step with a task id moves that task into the goal; one without an id becomes a new task
// there. The writes commit one at a time, so the lists of finished work double as the means to
// reverse them.
CardWrite add_to_goal(sqlite3* db, const assistant_resolver::Draft& draft, const reminders::Ctx& ctx) {
  if (!draft.goal_id) throw vx::Failure(kChangesNothing);
  CardWrite out;
  vx::json moved = vx::json::array();
  std::vector<std::int64_t> created;
  try {
    for (const auto& step : draft.steps) {
      if (!step.included) continue;
      if (!step.task_id) {
        const tasks::Task made = tasks::create_task_with(db, step_task(step, draft.goal_id, ctx, false), ctx.now,
                                                         ctx.offset_min, ctx.remind_at_task_time);
        created.push_back(made.id);
        out.created.push_back(thing("task", made.id, made.title));
        continue;
      }
      // The task may have been finished or removed since the card was drawn; that failure sends
      // the loop to the handler below.
      const tasks::Task task = open_target(db, *step.task_id);
      goals::move_tasks(db, {task.id}, draft.goal_id, ctx.now);
      // Recorded after the move succeeds, so the list names only tasks that really moved. The copy
      // was read before the move, so "from" is the earlier goal, or null if there was none.
      moved.push_back(vx::json{{"id", task.id}, {"from", or_null(task.goal_id)}});
      out.changed.push_back(thing("task", task.id, task.title));
    }
  } catch (const vx::Failure&) {
    // What was done before the failing step is put back; the first failure is the one the person sees.
    try {
      undo_add_to_goal(db, moved, created, ctx.now);
    } catch (const std::exception&) {
    }
    throw;
  }
  // Reached with both lists empty when no step was ticked; nothing has been written by then.
  if (moved.empty() && created.empty()) throw vx::Failure("Nothing is ticked, so there is nothing to make.");
  out.undo = vx::json{{"moved", moved}, {"created", created}};
  return out;
}

// Takes back the tasks first and the goal last, and ends quietly if the goal has been deleted in
// the meantime.
void undo_goal(sqlite3* db, const vx::json& receipt, std::int64_t goal_id, const reminders::Ctx& ctx) {
  tasks::undo_created(db, ids_of(receipt, "created"), ctx.now, true);
  if (!goals::get_goal(db, goal_id)) return;  // already gone
  goals::delete_goal(db, goal_id, ctx.now);
}

// A repeating task is undone through its completion record, any other by setting its status back.
// The record path does not look at the task's status, since a repeating task moves on to its next
// round.
void undo_completion(sqlite3* db, const vx::json& receipt, const tasks::Task& task, const reminders::Ctx& ctx) {
  const std::string back_to = text_at(receipt, "beforeStatus").value_or("todo");
  const auto repeating = receipt.find("repeating");
  if (repeating != receipt.end() && *repeating == true) {
    const auto record = integer_at(receipt, "recordId");
    // A round can be found only by its record, so a null "recordId" leaves nothing to reverse.
    if (!record) throw vx::Failure(kNothingToUndo);
    const tasks::DatePair due{text_at(receipt, "dueDate"), text_at(receipt, "dueTime")};
    tasks::undo_repeating_completion(db, *record, due, ctx.now, ctx.offset_min, true);
    return;
  }
  // If the task is no longer done, someone already reopened or removed it, and setting the old
  // status would override that.
  if (task.status != "done") throw vx::Failure(kChangedSince);
  tasks::set_status_as(db, task.id, back_to, ctx.now, true, true);
  // The parent is reopened before its steps, and only on this path: the branch for a round returns
  // earlier.
  reopen_steps(db, receipt, ctx);
}

}  // namespace

// Shared by run_undo and by add_to_goal when a later step fails. An entry with a null "from" is
// moved to no goal at all, since integer_at reads null as none. Tasks the card created are then
// undone.
void undo_add_to_goal(sqlite3* db, const vx::json& moved, const std::vector<std::int64_t>& created,
                      std::string_view now) {
  for (const auto& entry : moved) {
    const auto id = integer_at(entry, "id");
    goals::move_tasks(db, {id.value_or(0)}, integer_at(entry, "from"), now);
  }
  tasks::undo_created(db, created, now, true);
}

// One entry of a card's result list. The ordered json keeps kind, id and title in that order.
vx::ordered_json thing(std::string_view kind, std::int64_t id, std::string_view title) {
  return vx::ordered_json{{"kind", std::string(kind)}, {"id", id}, {"title", std::string(title)}};
}

// Null counts as an empty patch. A malformed one becomes a Failure with a sentence for the person,
// so callers need not handle json_read::Error.
tasks::TaskPatch patch_from(const vx::json& value) {
  try {
    return tasks::task_patch_from_json(value.is_null() ? vx::json::object() : value);
  } catch (const json_read::Error&) {
    throw vx::Failure("I did not understand that. Could you say it another way?");
  }
}

// Names the task's present reminder in the words a patch accepts, so that an undo can send it
// back. An offset of 60 gives "1_hour_before"; one outside the table, such as 45, gives "none".
vx::json reminder_choice(sqlite3* db, std::int64_t id, const tasks::Task& task) {
  static const std::vector<std::pair<std::int64_t, const char*>> kWords = {
      {0, "at_time"},         {5, "5_min_before"},   {10, "10_min_before"}, {15, "15_min_before"},
      {30, "30_min_before"}, {60, "1_hour_before"}, {120, "2_hours_before"}, {1440, "day_before"}};
  std::string choice = "none";
  try {
    for (const auto& r : tasks::get_detail(db, id).reminders) {
      // Reminders that have rung, snoozed copies and those without an offset do not tell the
      // person's choice. The first one left decides, and the loop stops there.
      if (r.fired_at || r.snooze_of || !r.offset_min) continue;
      for (const auto& [offset, word] : kWords)
        if (offset == *r.offset_min) choice = word;
      break;
    }
  } catch (const std::exception&) {
    // Failing to read the details does not stop the change; the earlier choice is then recorded as
    // "none".
    choice = "none";
  }
  return vx::json{{"choice", choice}, {"base", or_null(task.reminder_base)}};
}

// Reads the task afresh and refuses one that is missing, done or removed. Cards can wait before
// they are pressed, so the writers call this at the moment of applying.
tasks::Task open_target(sqlite3* db, std::int64_t id) {
  const auto task = tasks::get_task(db, id);
  if (!task || task->status == "done" || task->status == "removed") throw vx::Failure("That task is not open any more.");
  return *task;
}

// Picks the writer from the draft's tool and hands it the card's "values". The two goal writers
// take the draft instead, because they need its steps.
CardWrite run_apply(sqlite3* db, const assistant_resolver::Draft& draft, const vx::json& payload,
                    const reminders::Ctx& ctx) {
  const std::uint8_t position = draft.tool_position();
  if (position == assistant_resolver::kNoTool) throw vx::Failure(kChangesNothing);
  const auto found = payload.is_object() ? payload.find("values") : payload.end();
  // A missing "values" becomes null. The helpers then find no task id in it and refuse, so no
  // write starts from an empty card.
  const vx::json values = payload.is_object() && found != payload.end() ? *found : vx::json(nullptr);
  switch (static_cast<Tool>(position)) {
    case Tool::create_task:
      return create_new(db, values, ctx, false);
    case Tool::create_reminder_item:
      return create_new(db, values, ctx, true);
    case Tool::complete_task:
      return complete(db, values, ctx);
    case Tool::log_done:
      return log(db, values, ctx);
    case Tool::remove_task:
      return remove(db, values, ctx);
    // Moving is an update whose patch holds a new time, so both kinds share one writer and one
    // form of receipt.
    case Tool::update_task:
    case Tool::move_task:
      return change(db, values, ctx);
    case Tool::plan_day:
      return save_plan(db, values, ctx);
    case Tool::create_goal:
      return create_goal(db, draft, ctx);
    case Tool::add_tasks_to_goal:
      return add_to_goal(db, draft, ctx);
    // A card can be built for pausing and for snippets, but this switch has no writer for them, so
    // they are refused here.
    default:
      throw vx::Failure(kChangesNothing);
  }
}

// Receipts carry no kind; the keys they hold decide the path. The order of the tests matters,
// because goal and add-to-goal receipts also contain "created" and would lose their other half if
// that key were tested first.
void run_undo(sqlite3* db, const vx::json& receipt, const reminders::Ctx& ctx) {
  if (!receipt.is_object()) throw vx::Failure(kNothingToUndo);
  if (receipt.contains("receipt")) {
    planning::Receipt saved;
    try {
      saved = planning::receipt_from_json(receipt["receipt"]);
    } catch (const json_read::Error&) {
      throw vx::Failure(kNothingToUndo);
    }
    // The planner reports a refusal as returned text, which is turned into the exception the other
    // paths use.
    if (const auto failure = planning::undo(db, ctx, saved)) throw vx::Failure(*failure);
    return;
  }
  if (const auto goal = integer_at(receipt, "goal")) return undo_goal(db, receipt, *goal, ctx);
  // Tested before "created", so that moved tasks also return to their earlier goals and not only
  // the new ones are undone.
  if (receipt.contains("moved")) {
    const auto moved = receipt.find("moved");
    return undo_add_to_goal(db, moved->is_array() ? *moved : vx::json::array(), ids_of(receipt, "created"), ctx.now);
  }
  if (const auto logged = integer_at(receipt, "logged")) {
    // If the logged task is already gone, the undo has reached its goal and ends without an error.
    if (!tasks::get_task(db, *logged)) return;
    // The order matters: the finished task is opened, then removed, then erased. Erasing takes a
    // removed task, and it keeps the mistaken entry from lingering among the recently removed
    // ones.
    tasks::set_status_as(db, *logged, "todo", ctx.now, true, true);
    tasks::remove_task(db, *logged, ctx.now, true);
    tasks::erase_removed(db, {*logged}, ctx.now);
    return;
  }
  if (const auto removed = integer_at(receipt, "removed")) {
    tasks::restore_task(db, *removed, ctx.now, true);
    return;
  }
  if (receipt.contains("created")) {
    tasks::undo_created(db, ids_of(receipt, "created"), ctx.now, true);
    return;
  }
  if (const auto id = integer_at(receipt, "taskId")) {
    const auto task = tasks::get_task(db, *id);
    if (!task) throw vx::Failure("That can no longer be undone.");
    // Completion and change receipts both hold "taskId"; only a completion has "recordId",
    // possibly null.
    if (receipt.contains("recordId")) return undo_completion(db, receipt, *task, ctx);
    return undo_change(db, receipt, *task, ctx);
  }
  throw vx::Failure(kNothingToUndo);
}

}  // namespace assistant_proposals
