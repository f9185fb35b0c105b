/*
 * Finds tasks whose time slot has just ended, decides which of them to ask about, and lengthens a
 * slot when the work goes on. slots_waiting filters by time and by the stored list of asked slots,
 * and slot_decide adds the coach's say. run_slot_pass ties them together in one write transaction,
 * recording each asked slot before its question is handed out. Times are compared as UTC minutes,
 * with the local start converted through the caller's offset.
 */
#include "tasks/reminders_slots.hpp"

#include <algorithm>

#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "protection/sql.hpp"
#include "tasks/reminders_facts.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/reminders_pass.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_edit.hpp"

namespace reminders {

namespace {

constexpr std::int64_t kAskWithinMinutes = 60;

bool is_open(const std::string& status) { return status == "todo" || status == "waiting" || status == "in_progress"; }

struct SlotStart {
  std::int64_t day = 0, minute = 0;
};
// A result guarantees that timebox_min is set and above zero, which lets slot_end_min and
// extend_slot read it without a check of their own.
std::optional<SlotStart> slot_start(const tasks::Task& task) {
  if (!task.end_checkin || task.kind == "reminder" || !task.timebox_min || *task.timebox_min <= 0) return std::nullopt;
  const auto day = task.due_date ? tasks::day_number(*task.due_date) : std::nullopt;
  // The box's own start wins over the due time; both are read on the due date.
  const auto& start_text = task.timebox_start ? task.timebox_start : task.due_time;
  const auto minute = start_text ? tasks::minute_of_day(*start_text) : std::nullopt;
  if (!day || !minute) return std::nullopt;
  return SlotStart{*day, *minute};
}

bool was_asked(const std::vector<std::string>& asked, const std::string& key) {
  return std::find(asked.begin(), asked.end(), key) != asked.end();
}

}  // namespace

std::optional<std::int64_t> slot_end_min(const tasks::Task& task, std::int64_t offset_minutes) {
  const auto start = slot_start(task);
  if (!start) return std::nullopt;
  // A length is real minutes from the start's moment, across a daylight change too.
  return time_zone::utc_of_wall_clock(start->day * 1440 + start->minute, offset_minutes) + *task.timebox_min;
}

// The end is part of the key, so a moved or lengthened slot can be asked about again: task 7
// ending at minute 1000 is 7@1000, and 15 minutes more make it 7@1015.
std::string slot_key(std::int64_t task_id, std::int64_t end_min) {
  return std::to_string(task_id) + "@" + std::to_string(end_min);
}

std::vector<tasks::Task> slots_waiting(sqlite3* db, const Ctx& ctx) {
  const auto asked = asked_slots(db);
  std::vector<tasks::Task> waiting;
  for (const std::int64_t id : slot_candidates(db, ctx.day)) {
    auto task = tasks::get_task(db, id);
    if (!task) continue;
    const auto end = slot_end_min(*task, ctx.offset_min);
    // Both edges count: an end at minute 600 passes from 600 through 660 and is dropped at 661.
    if (!end || ctx.now_min < *end || ctx.now_min - *end > kAskWithinMinutes) continue;
    if (was_asked(asked, slot_key(task->id, *end))) continue;
    waiting.push_back(std::move(*task));
  }
  return waiting;
}

// Leaves the coach out, so true means a pass is worth running, not that it will ask.
bool slot_check_needed(sqlite3* db, const Ctx& ctx) { return ctx.tasks_enabled && !slots_waiting(db, ctx).empty(); }

// Repeats the time and asked tests of slots_waiting so that each refusal has its own code; the
// coach is consulted last, once the slot itself qualifies.
SlotCode slot_decide(const coach::Facts& facts, bool enabled, const tasks::Task& task,
                     const std::vector<std::string>& asked, std::int64_t now_min, std::int64_t offset_minutes) {
  if (!enabled) return SlotCode::Off;
  if (!is_open(task.status)) return SlotCode::NotOpen;
  const auto end = slot_end_min(task, offset_minutes);
  if (!end || now_min < *end) return SlotCode::NoSlotYet;
  if (now_min - *end > kAskWithinMinutes) return SlotCode::TooLate;
  if (was_asked(asked, slot_key(task.id, *end))) return SlotCode::Asked;
  return speaks_now(facts, task.id, task.title, coach::Situation{coach::Kind::Checkin}) ? SlotCode::Ask
                                                                                        : SlotCode::CoachQuiet;
}

std::vector<SlotEnd> run_slot_pass(sqlite3* db, const Ctx& ctx) {
  // A first look outside the transaction spares the write lock when nothing waits. The list is
  // read again inside it, because another connection may have changed tasks or asked slots in
  // between.
  if (!ctx.tasks_enabled || slots_waiting(db, ctx).empty()) return {};
  sql::WriteTransaction write(db);
  const auto waiting = slots_waiting(db, ctx);
  if (waiting.empty()) return {};
  auto asked = asked_slots(db);
  const coach::Facts facts = build_facts(db, ctx, Memory::load(db), waiting);
  std::vector<SlotEnd> ends;
  for (const auto& task : waiting) {
    const auto end = slot_end_min(task, ctx.offset_min);
    // A slot the coach stays quiet about gets no key, so a later pass can still ask within the
    // hour.
    if (!end || slot_decide(facts, true, task, asked, ctx.now_min, ctx.offset_min) != SlotCode::Ask) continue;
    asked.push_back(slot_key(task.id, *end));
    ends.push_back({display_title(task.title, task.parent_title), task.id});
  }
  // Nothing has been written at this point, so leaving without a commit loses nothing.
  if (ends.empty()) return ends;
  prune_asked(asked, ctx.now_min);
  save_asked_slots(db, asked);
  // The questions are returned only after this commit; if saving throws, none is handed out.
  write.commit();
  return ends;
}

tasks::Task extend_slot(sqlite3* db, const Ctx& ctx, std::int64_t task_id, std::int64_t minutes) {
  const auto task = tasks::get_task(db, task_id);
  if (!task) throw vx::Failure("That task no longer exists.");
  if (task->status == "done") throw vx::Failure("That task is done. Reopen it first.");
  if (task->status == "removed") throw vx::Failure("That task was removed. Restore it first.");
  const auto start = slot_start(*task);
  if (!start) throw vx::Failure("That task has no time slot.");
  // Real minutes since the start's moment, as the slot's end counts them, across a daylight change too.
  const std::int64_t elapsed =
      ctx.now_min - time_zone::utc_of_wall_clock(start->day * 1440 + start->minute, ctx.offset_min);
  // Adds to the planned length or to the time already elapsed, whichever is longer. A 30-minute
  // slot at minute 45 with 15 more becomes 60, ending 15 minutes from now; at minute 10 it becomes
  // 45.
  const std::int64_t length = std::clamp(std::max(*task->timebox_min, elapsed) + minutes, std::int64_t(1),
                                         std::int64_t(1440));
  tasks::TaskPatch patch;
  patch.timebox_min = std::optional<std::int64_t>(length);
  return tasks::update_task(db, task_id, patch, ctx.now, ctx.offset_min, false);
}

tasks::Task still_going(sqlite3* db, const Ctx& ctx, std::int64_t task_id, std::int64_t minutes) {
  sql::WriteTransaction write(db);
  const auto task = tasks::get_task(db, task_id);
  const auto end = task ? slot_end_min(*task, ctx.offset_min) : std::nullopt;
  // A repeated answer finds the new end still ahead and returns the task unchanged instead of
  // adding the minutes twice. A missing task or one without a slot has no end and falls through to
  // extend_slot, which throws the fitting sentence.
  if (end && ctx.now_min < *end && task->status != "done" && task->status != "removed") return *task;
  tasks::Task lengthened = extend_slot(db, ctx, task_id, minutes);
  write.commit();
  return lengthened;
}

}  // namespace reminders
