// The evening save: the ticked tasks completed one by one, one line about the day kept as the day's note, and
// tomorrow's first task remembered (not starred or dated) for the next day's card.
#include <algorithm>
#include <array>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/text_fields.hpp"
#include "common/utf8.hpp"
#include "tasks/planning.hpp"
#include "tasks/planning_json.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_services.hpp"

namespace planning {
namespace {

// Checks the note, the ticked tasks and tomorrow's task together, then completes the ticked tasks
// in the order they were sent and stores the note. save_evening follows the same frame as the day
// save: whole_save around everything, a receipt started from the memory, take_back when a step
// throws, settle at the end. Tomorrow's task is only checked here; its id is handed on to settle.
constexpr std::size_t kNoteLimit = 280;
constexpr const char* kOpenSubtasks = "A task with open sub-tasks is finished in the list.";

constexpr std::array<const char*, 3> kEveningKeys = {"done", "note", "firstTomorrow"};

std::string check_evening(sqlite3* db, const EveningSave& input) {
  const std::string note(utf8::trim_white_space(input.note));
  if (utf8::length(note) > kNoteLimit) throw vx::Failure("One line about the day is up to 280 characters.");
  if (input.done.size() > kMostLines) throw vx::Failure(kTooManyLines);
  std::vector<std::int64_t> seen;
  for (std::int64_t id : input.done) {
    if (std::find(seen.begin(), seen.end(), id) != seen.end())
      throw vx::Failure(kSameTask);
    seen.push_back(id);
    if (open_top_level(db, id).open_subtasks > 0) throw vx::Failure(kOpenSubtasks);
  }
  if (input.first_tomorrow) {
    open_top_level(db, *input.first_tomorrow);
    // A task ticked in this same save will be completed by it, so it cannot also be tomorrow's
    // first.
    if (std::find(seen.begin(), seen.end(), *input.first_tomorrow) != seen.end()) throw vx::Failure(kNotOpen);
  }
  return note;
}

void complete_ticked(sqlite3* db, const reminders::Ctx& ctx, Receipt& receipt, std::int64_t id,
                     const std::string& today) {
  const auto task = tasks::get_task(db, id);
  if (!task) throw vx::Failure(kNotOpen);
  // Copied before complete_task runs, since the receipt needs the state the task had while open.
  const Before before = Before::of(*task);
  const tasks::CompleteOutcome outcome = tasks::complete_task(db, id, {}, ctx.now, today, ctx.offset_min, false);
  // check_evening has looked at the sub-tasks already, but the outcome is tested again so that a
  // task left undone never enters the receipt as completed.
  if (!outcome.done) throw vx::Failure(kOpenSubtasks);
  if (outcome.goal_finished) receipt.goals_finished.push_back({outcome.goal_finished->id, outcome.goal_finished->name});
  // Without a separate record id the task's own id is used; a next due date marks the task as
  // repeating.
  receipt.completed.push_back({before, outcome.record_id.value_or(id), outcome.next_due.has_value()});
}

void write_note(sqlite3* db, Receipt& receipt, const std::string& note, const std::string& today) {
  // One key per day, so a second save on the same day replaces the note, and the receipt keeps the
  // earlier text.
  const std::string key = "day_note:" + today;
  receipt.notes.push_back({key, tasks::get_profile(db, key)});
  tasks::set_profile(db, key, note);
}

}  // namespace

EveningSave evening_save_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "EveningSave", kEveningKeys.size());
  return {planning_json::list_at(fields.find(0, kEveningKeys[0]), json_read::integer),
          text_fields::many_lines(planning_json::text_at(fields, 1, kEveningKeys[1])),
          planning_json::opt_integer_at(fields, 2, kEveningKeys[2])};
}

Receipt save_evening(sqlite3* db, const reminders::Ctx& ctx, const EveningSave& input) {
  return whole_save(db, [&] {
    const std::string today = tasks::date_text(ctx.day);
    const std::string note = check_evening(db, input);

    Receipt receipt = Receipt::starting_from(Memory::load(db));
    try {
      for (std::int64_t id : input.done) complete_ticked(db, ctx, receipt, id, today);
      // An empty note writes nothing, so a note saved earlier that day stays.
      if (!note.empty()) write_note(db, receipt, note, today);
    } catch (const std::exception& error) {
      take_back(db, ctx, receipt, error.what());
    }
    return settle(db, ctx, receipt, Card::evening, input.first_tomorrow);
  });
}

}  // namespace planning
