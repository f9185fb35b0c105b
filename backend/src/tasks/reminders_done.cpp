/*
 * Stores the completion of a reminder's task first and builds the reply around it, so that the
 * steps after it (ending the dismissal streak, counting what is unhandled, finding a cheer) can
 * fail without turning a finished task into an error. done_with_cheer runs done and then
 * finish_cheer, which reads the task again from the database and therefore needs the completion to
 * be stored already. The JSON functions keep the key of an absent value and give it null.
 */
#include "tasks/reminders_done.hpp"

#include "common/failure.hpp"
#include "common/log.hpp"
#include "tasks/coach_candidates.hpp"
#include "tasks/reminders_facts.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_reminders.hpp"

namespace reminders {

namespace {

// The lowest number of moves that earns a cheer: after 2 moves there is none, after 3 there can be
// one.
constexpr std::int64_t kMovesForACheer = 3;

vx::ordered_json goal_json(const std::optional<goals::GoalRef>& goal) {
  return goal ? goals::goal_ref_to_json(*goal) : vx::ordered_json(nullptr);
}

}  // namespace

vx::ordered_json cheer_to_json(const std::optional<Cheer>& cheer) {
  if (!cheer) return nullptr;
  vx::ordered_json o;
  o["text"] = cheer->text;
  o["character"] = cheer->character;
  return o;
}

vx::ordered_json done_reply_to_json(const DoneReply& r) {
  vx::ordered_json o;
  o["done"] = r.done;
  o["openSubtasks"] = r.open_subtasks;
  o["completedSubtasks"] = r.completed_subtasks;
  o["nextDueDate"] = vx::or_null(r.next_due_date);
  o["unhandled"] = r.unhandled;
  o["cheer"] = cheer_to_json(r.cheer);
  o["goalFinished"] = goal_json(r.goal_finished);
  return o;
}

vx::ordered_json completed_to_json(const tasks::CompleteOutcome& outcome, const std::optional<Cheer>& cheer) {
  vx::ordered_json o;
  o["done"] = outcome.done;
  o["openSubtasks"] = outcome.open_subtasks;
  o["completedSubtasks"] = outcome.completed_subtasks;
  o["recordId"] = vx::or_null(outcome.record_id);
  o["nextDueDate"] = vx::or_null(outcome.next_due);
  o["goalFinished"] = goal_json(outcome.goal_finished);
  o["cheer"] = cheer_to_json(cheer);
  return o;
}

bool is_due_today(std::int64_t day, const tasks::Task& task) {
  if (task.status == "done" || task.status == "removed") return false;
  // A task without a due date compares unequal to the day's text, so it is never due today.
  return task.due_date == tasks::date_text(day);
}

std::pair<tasks::Reminder, tasks::Task> open_task_of(sqlite3* db, std::int64_t reminder_id) {
  tasks::Reminder reminder = tasks::get_reminder(db, reminder_id);
  auto task = tasks::get_task(db, reminder.task_id);
  if (!task) throw vx::Failure("That task no longer exists.");
  return {std::move(reminder), std::move(*task)};
}

std::int64_t unhandled_after_answer(sqlite3* db) {
  try {
    return tasks::unhandled_count(db);
  } catch (const std::exception& error) {
    vx::log("reminders", "the unhandled count could not be read after an answer: {}", error.what());
    return 0;
  }
}

DoneReply done(sqlite3* db, const Ctx& ctx, std::int64_t reminder_id, bool complete_children) {
  const auto [reminder, task] = open_task_of(db, reminder_id);
  tasks::CompleteInput input;
  input.complete_children = complete_children;
  const auto outcome =
      tasks::complete_task(db, task.id, input, ctx.now, tasks::date_text(ctx.day), ctx.offset_min, false);
  // A completion that did not go through leaves the streak alone, and so does a task of the kind
  // "reminder".
  if (outcome.done && task.kind != "reminder") {
    try {
      Memory::change(db, ctx.day, [](Memory& memory) { memory.dismissals_in_row = 0; });
    } catch (const std::exception&) {
      // The task is done; a streak that stays is the lesser harm.
    }
  }
  DoneReply reply;
  reply.done = outcome.done;
  reply.open_subtasks = outcome.open_subtasks;
  reply.completed_subtasks = outcome.completed_subtasks;
  reply.next_due_date = outcome.next_due;
  reply.goal_finished = outcome.goal_finished;
  // Read only after the completion, so that the number belongs to the state the person sees next.
  reply.unhandled = unhandled_after_answer(db);
  return reply;
}

DoneReply done_with_cheer(sqlite3* db, const Ctx& ctx, std::int64_t reminder_id, bool complete_children,
                          std::uint64_t seed) {
  // The task's id is taken before the completion because finish_cheer needs it and DoneReply does
  // not carry it.
  const std::int64_t task_id = open_task_of(db, reminder_id).second.id;
  DoneReply reply = done(db, ctx, reminder_id, complete_children);
  if (!reply.done) return reply;
  try {
    reply.cheer = finish_cheer(db, ctx, task_id, seed);
  } catch (const std::exception&) {
    // No cheer then.
  }
  return reply;
}

std::optional<Cheer> finish_cheer(sqlite3* db, const Ctx& ctx, std::int64_t task_id, std::uint64_t seed) {
  if (!ctx.tasks_enabled) return std::nullopt;
  const auto task = tasks::get_task(db, task_id);
  // The stored status decides here, not the caller's word: a task that is still open after the
  // completion call gets no cheer.
  if (!task || task->status != "done" || task->kind == "reminder") return std::nullopt;
  const std::int64_t moves = std::max<std::int64_t>(0, tasks::moved_count(db, task_id));
  if (moves < kMovesForACheer) return std::nullopt;
  // The facts hold this one task, and the memory is loaded afresh, so a change that done has just
  // saved is included.
  coach::Facts facts = build_facts(db, ctx, Memory::load(db), {*task});
  // Capped before the cast, since a larger count would wrap to a small number; the lower bound is
  // already kept by the check against kMovesForACheer.
  const auto moved = static_cast<std::uint32_t>(std::min<std::int64_t>(moves, 4294967295LL));
  facts.just_done = coach::JustDone{task->id, task->title, moved};
  const auto line = coach::cheer(facts, seed);
  if (!line) return std::nullopt;
  try {
    // The line is recorded under the context's local day, the same day the facts were built for.
    Memory::change(db, ctx.day, [&](Memory& memory) { memory.history.record(*line, ctx.day); });
  } catch (const std::exception&) {
    // Said, though not remembered: it may come again sooner.
  }
  return Cheer{line->text, person_id(line->character)};
}

}  // namespace reminders
