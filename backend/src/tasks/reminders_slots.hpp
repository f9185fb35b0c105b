#pragma once
// Time slot check-ins: a task with a day, a start and a time box has a slot; once it ends the coach may ask how it
// went, once per slot and only within the hour after its end. The watcher asks whether any slot is waiting on
// every tick and runs the slot pass only when one is; the pass remembers what it asked under "slot_checkins".
// Beside it: lengthening a slot when the person says the task is still going.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tasks/coach_candidates.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_record.hpp"

namespace reminders {

// One slot to ask about, for the floating icon's card.
struct SlotEnd {
  std::string title;
  std::int64_t task_id = 0;
};

// The slot's end in UTC minutes since 1970, or none when the task has no slot.
std::optional<std::int64_t> slot_end_min(const tasks::Task& task, std::int64_t offset_minutes);
// "<task id>@<end minute>".
std::string slot_key(std::int64_t task_id, std::int64_t end_min);

// Open tasks whose slot ended within the last hour and was not asked about yet, by id. Throws vx::Failure.
std::vector<tasks::Task> slots_waiting(sqlite3* db, const Ctx& ctx);
bool slot_check_needed(sqlite3* db, const Ctx& ctx);

enum class SlotCode : int {
  Off = 0, NotOpen = 1, CoachQuiet = 2, Ask = 3, NoSlotYet = 4, TooLate = 5, Asked = 6
};
SlotCode slot_decide(const coach::Facts& facts, bool enabled, const tasks::Task& task,
                     const std::vector<std::string>& asked, std::int64_t now_min, std::int64_t offset_minutes);

// Asks about the waiting slots the coach would check in on now, in one BEGIN IMMEDIATE that looks again; writes
// nothing when there is nothing to ask. Throws vx::Failure.
std::vector<SlotEnd> run_slot_pass(sqlite3* db, const Ctx& ctx);

// Lengthens the slot to the minutes since it began (at least its length) plus `minutes`, within 1 to 1440.
// Throws vx::Failure with a sentence for a missing, done or removed task or one without a slot.
tasks::Task extend_slot(sqlite3* db, const Ctx& ctx, std::int64_t task_id, std::int64_t minutes);
// The answer of a slot's card that the task is still going: a slot that has ended is lengthened as above, and a
// slot still running (a press of the same card lengthened it already) is left as it is; read and written in one
// write transaction, so presses at once lengthen it once. Throws as extend_slot.
tasks::Task still_going(sqlite3* db, const Ctx& ctx, std::int64_t task_id, std::int64_t minutes);

}  // namespace reminders
