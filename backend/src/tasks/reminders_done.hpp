#pragma once
// "Done" from a fired reminder, and the cheer: when a task that had been moved again and again is finally done,
// the coach says one line in the person's voice (once per task per day, never in the plain voice).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/json.hpp"
#include "tasks/goals.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_record.hpp"

namespace reminders {

struct Cheer {
  std::string text, character;
  friend bool operator==(const Cheer&, const Cheer&) = default;
};
vx::ordered_json cheer_to_json(const std::optional<Cheer>& cheer);

struct DoneReply {
  bool done = false;
  std::int64_t open_subtasks = 0, completed_subtasks = 0;
  std::optional<std::string> next_due_date;
  std::int64_t unhandled = 0;
  std::optional<Cheer> cheer;
  std::optional<goals::GoalRef> goal_finished;
};
vx::ordered_json done_reply_to_json(const DoneReply& reply);
// The reply of task_complete: the completion's outcome with its cheer.
vx::ordered_json completed_to_json(const tasks::CompleteOutcome& outcome, const std::optional<Cheer>& cheer);

// Whether an open task is due on the local day (its stored date equals that day's "YYYY-MM-DD").
bool is_due_today(std::int64_t day, const tasks::Task& task);
// The reminder and its task; "That reminder no longer exists." or "That task no longer exists.".
std::pair<tasks::Reminder, tasks::Task> open_task_of(sqlite3* db, std::int64_t reminder_id);

// The unhandled count after an answer the store has committed: a failed read is logged and counts 0, so that the
// answer is reported done and not tried a second time.
std::int64_t unhandled_after_answer(sqlite3* db);

// Completes the reminder's task; an ordinary task done ends the dismissal streak. Throws vx::Failure.
DoneReply done(sqlite3* db, const Ctx& ctx, std::int64_t reminder_id, bool complete_children);
DoneReply done_with_cheer(sqlite3* db, const Ctx& ctx, std::int64_t reminder_id, bool complete_children,
                          std::uint64_t seed);
// The cheer for a task just completed after three or more moves, recorded in the memory; none otherwise.
std::optional<Cheer> finish_cheer(sqlite3* db, const Ctx& ctx, std::int64_t task_id, std::uint64_t seed);

}  // namespace reminders
