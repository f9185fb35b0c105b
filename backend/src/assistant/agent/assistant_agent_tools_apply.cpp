// Carrying out staged entries against the stores with the card command's one stamp and the assistant as actor,
// each with the undo data that takes it back; a batch is one write transaction that succeeds whole or not at all.
#include "assistant/agent/assistant_agent_tools.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_list.hpp"
#include "tasks/tasks_removal.hpp"
#include "tasks/tasks_status.hpp"

namespace assistant_agent_tools {
namespace {

constexpr std::int64_t kRoundUndoSecs = 120;
constexpr bool kByAssistant = true;

template <typename T>
vx::json null_or(const std::optional<T>& value) {
  return value ? vx::json(*value) : vx::json(nullptr);
}

Done changed_task(const tasks::Task& task, vx::json undo) {
  Done done;
  done.changed.push_back(vx::json(assistant_proposals::thing("task", task.id, task.title)));
  done.undo = std::move(undo);
  return done;
}

// A task with a length and no choice made gets the end check-in of the settings; reminder items never do.
void default_end_checkin(tasks::NewTask& task, const reminders::Ctx& ctx) {
  if (task.timebox_min && !task.end_checkin && utf8::trim_white_space(task.kind.value_or("")) != "reminder")
    task.end_checkin = ctx.end_checkin_default;
}

Done create_task(sqlite3* db, tasks::NewTask task, const reminders::Ctx& ctx) {
  const bool reminder = task.kind == "reminder";
  default_end_checkin(task, ctx);
  const tasks::Task stored = tasks::create_task_with(db, task, ctx.now, ctx.offset_min, ctx.remind_at_task_time);
  Done done;
  done.created.push_back(vx::json(assistant_proposals::thing(reminder ? "reminder" : "task", stored.id, stored.title)));
  done.undo = {{"created", {stored.id}}};
  return done;
}

// The open steps a completion will close, so that its undo can open them again.
vx::json open_steps(sqlite3* db, std::int64_t id, const std::string& today) {
  tasks::ListFilter filter;
  filter.view = "all";
  filter.parent_id = id;
  vx::json steps = vx::json::array();
  for (const auto& step : tasks::list_tasks(db, filter, today).rows)
    steps.push_back({{"id", step.id}, {"status", step.status}});
  return steps;
}

Done complete_task(sqlite3* db, const Change& change, const reminders::Ctx& ctx, const std::string& today) {
  const tasks::Task task = assistant_proposals::open_target(db, change.id);
  const vx::json steps = open_steps(db, change.id, today);
  tasks::CompleteInput input;
  input.note = change.note;
  input.complete_children = true;
  const tasks::CompleteOutcome outcome =
      tasks::complete_task(db, change.id, input, ctx.now, today, ctx.offset_min, kByAssistant);
  if (!outcome.done) throw vx::Failure("It could not be marked done.");
  const bool repeating = outcome.next_due.has_value() && task.repeat_id.has_value();
  Done done = changed_task(task, {{"taskId", task.id},
                                  {"beforeStatus", task.status},
                                  {"recordId", outcome.record_id ? vx::json(*outcome.record_id) : vx::json(nullptr)},
                                  {"repeating", repeating},
                                  {"dueDate", null_or(task.due_date)},
                                  {"dueTime", null_or(task.due_time)},
                                  {"steps", steps}});
  if (repeating)
    done.undo_until = assistant_store::stamp_of(assistant_store::stamp_secs(ctx.now).value_or(0) + kRoundUndoSecs);
  return done;
}

Done reopen_task(sqlite3* db, std::int64_t id, const reminders::Ctx& ctx) {
  const auto task = tasks::get_task(db, id);
  if (!task) throw vx::Failure("There is no task with id " + std::to_string(id) + ".");
  if (task->status != "done") throw vx::Failure("Task " + std::to_string(id) + " is not finished any more.");
  tasks::set_status_as(db, id, "todo", ctx.now, kByAssistant, false);
  return changed_task(*task, {{"reopened", id}});
}

Done remove_task(sqlite3* db, std::int64_t id, const reminders::Ctx& ctx) {
  const tasks::Task task = assistant_proposals::open_target(db, id);
  tasks::remove_task(db, id, ctx.now, kByAssistant);
  return changed_task(task, {{"removed", id}});
}

// The task as an edit finds it, for the undo to write back what the edit named.
vx::json before_of(sqlite3* db, const tasks::Task& task) {
  vx::json repeat = nullptr;
  if (task.repeat_id) {
    try {
      if (const auto rule = tasks::load_repeat(db, *task.repeat_id)) repeat = vx::json(tasks::repeat_to_json(*rule));
    } catch (const std::exception&) {
    }
  }
  return {{"title", task.title},
          {"notes", task.notes},
          {"dueDate", null_or(task.due_date)},
          {"dueTime", null_or(task.due_time)},
          {"timeboxMin", null_or(task.timebox_min)},
          {"timeboxStart", null_or(task.timebox_start)},
          {"deadlineDate", null_or(task.deadline_date)},
          {"deadlineTime", null_or(task.deadline_time)},
          {"categoryId", null_or(task.category_id)},
          {"priority", null_or(task.priority)},
          {"goalId", null_or(task.goal_id)},
          {"starred", task.starred},
          {"repeat", std::move(repeat)}};
}

vx::json after_of(const tasks::Task& task) {
  return {{"dueDate", null_or(task.due_date)}, {"dueTime", null_or(task.due_time)}, {"title", task.title},
          {"status", task.status}};
}

Done update_task(sqlite3* db, const Change& change, const reminders::Ctx& ctx) {
  const tasks::Task task = assistant_proposals::open_target(db, change.id);
  vx::json undo = {{"taskId", task.id},
                   {"reminderBefore", assistant_proposals::reminder_choice(db, task.id, task)},
                   {"before", before_of(db, task)},
                   {"beforeStatus", task.status},
                   {"patchKeys", change.patch}};
  // The patch and the status as one write: a status the store refuses takes the written fields back with it.
  sql::WriteTransaction whole(db);
  tasks::Task now = task;
  if (change.patch.is_object() && !change.patch.empty())
    now = tasks::update_task(db, task.id, assistant_proposals::patch_from(change.patch), ctx.now, ctx.offset_min,
                             kByAssistant);
  if (change.status && *change.status != now.status)
    now = tasks::set_status_as(db, task.id, *change.status, ctx.now, kByAssistant, false);
  whole.commit();
  undo["after"] = after_of(now);
  return changed_task(now, std::move(undo));
}

Done create_goal(sqlite3* db, const Change& change, const reminders::Ctx& ctx, const std::string& today) {
  goals::GoalInput input;
  input.name = change.name;
  input.finish_by = change.finish_by;
  input.tasks = change.tasks;
  for (auto& task : input.tasks) default_end_checkin(task, ctx);
  const goals::GoalCreated made = goals::create(db, input, ctx.now, today, ctx.offset_min, ctx.remind_at_task_time);
  Done done;
  done.created.push_back(vx::json(assistant_proposals::thing("goal", made.goal.id, made.goal.name)));
  vx::json ids = vx::json::array();
  for (const auto& task : made.tasks) {
    done.created.push_back(vx::json(assistant_proposals::thing("task", task.id, task.title)));
    ids.push_back(task.id);
  }
  done.undo = {{"goal", made.goal.id}, {"created", std::move(ids)}};
  return done;
}

Done add_to_goal(sqlite3* db, const Change& change, const reminders::Ctx& ctx) {
  const tasks::Task task = assistant_proposals::open_target(db, change.id);
  goals::move_tasks(db, {task.id}, change.goal_id, ctx.now);
  const vx::json moved = {{"id", task.id}, {"from", null_or(task.goal_id)}};
  return changed_task(task, {{"moved", vx::json::array({moved})}, {"created", vx::json::array()}});
}

// Taking back a reopening marks the task done again, and only that: its steps stay open and no round rolls on.
void mark_done_again(sqlite3* db, std::int64_t id, const reminders::Ctx& ctx) {
  sql::WriteTransaction transaction(db);
  const auto task = tasks::get_task(db, id);
  if (!task) throw vx::Failure("That can no longer be undone.");
  if (task->status != "done") tasks::mark_done(db, id, task->status, ctx.now, kByAssistant);
  transaction.commit();
}

}  // namespace

Done apply_one(sqlite3* db, const Entry& entry, const reminders::Ctx& ctx) {
  const std::string today = tasks::date_text(ctx.day);
  const Change& change = entry.change;
  switch (change.kind) {
    case Change::Kind::CreateTask:
      return create_task(db, change.task, ctx);
    case Change::Kind::CompleteTask:
      return complete_task(db, change, ctx, today);
    case Change::Kind::ReopenTask:
      return reopen_task(db, change.id, ctx);
    case Change::Kind::RemoveTask:
      return remove_task(db, change.id, ctx);
    case Change::Kind::UpdateTask:
      return update_task(db, change, ctx);
    case Change::Kind::CreateGoal:
      return create_goal(db, change, ctx, today);
    case Change::Kind::AddToGoal:
      return add_to_goal(db, change, ctx);
  }
  throw vx::Failure("That is not a card that can change anything.");
}

std::vector<Done> apply_all(sqlite3* db, const std::vector<Entry>& entries, const reminders::Ctx& ctx) {
  // One write transaction for the batch: a card of many entries commits once, and at the first failure the
  // entries applied before it are taken back by rolling the batch back, wholly, whatever they wrote.
  sql::WriteTransaction batch(db);
  std::vector<Done> done;
  for (const auto& entry : entries)
    if (entry.included) done.push_back(apply_one(db, entry, ctx));
  batch.commit();
  return done;
}

void undo_one(sqlite3* db, const vx::json& undo, const reminders::Ctx& ctx) {
  if (undo.is_object())
    if (auto reopened = undo.find("reopened"); reopened != undo.end() && reopened->is_number_integer())
      return mark_done_again(db, reopened->get<std::int64_t>(), ctx);
  assistant_proposals::run_undo(db, undo, ctx);
}

std::size_t undo_all(sqlite3* db, const std::vector<vx::json>& undos, const reminders::Ctx& ctx) {
  // One transaction for all, and each item inside its own savepoint, so that an item that cannot be undone
  // leaves nothing half undone.
  std::size_t failed = 0;
  try {
    sql::WriteTransaction all(db);
    for (auto undo = undos.rbegin(); undo != undos.rend(); ++undo) {
      try {
        sql::WriteTransaction item(db);
        undo_one(db, *undo, ctx);
        item.commit();
      } catch (const std::exception&) {
        ++failed;
      }
    }
    all.commit();
  } catch (const std::exception&) {
    return undos.size();
  }
  return failed;
}

}  // namespace assistant_agent_tools
