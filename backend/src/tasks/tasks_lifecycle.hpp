#pragma once
// Completing a task and what goes with it: its open sub-tasks, the completion note and attachments of the round,
// the roll-over of a repeating task (a done copy stays behind, the live task moves to its next day), one round of a
// reminder item, and the goal a last open task finishes. Also notes added to a done task afterwards, and work
// logged as done without ever being a task. Every write of one call is one BEGIN IMMEDIATE transaction stamped
// with the caller's one now stamp.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "tasks/goals.hpp"
#include "tasks/tasks_record.hpp"

namespace tasks {

// An attachment to store with a round: for a file, "storedPath" is first the person's own path and then, once
// copied in, the stored name.
struct AttachmentInput {
  std::string kind, name, stored_path;
  std::int64_t size = 0;
  friend bool operator==(const AttachmentInput&, const AttachmentInput&) = default;
};
AttachmentInput attachment_input_from_json(const vx::json& value);
std::vector<AttachmentInput> attachment_inputs_from_json(const vx::json& value);

inline constexpr std::size_t kNoteLimit = 20000;

struct CompleteInput {
  std::string note;
  bool said = false;
  std::vector<AttachmentInput> attachments;
  bool complete_children = false;
};
// An object with optional keys, or an array of the four values in order.
CompleteInput complete_input_from_json(const vx::json& value);

struct CompleteOutcome {
  bool done = false;
  std::int64_t open_subtasks = 0, completed_subtasks = 0;
  std::optional<std::int64_t> record_id;
  std::optional<std::string> next_due;
  std::optional<goals::GoalRef> goal_finished;
};

// `today` is the person's local date; `offset` minutes east of UTC. `pressed_at` is when the press arrived (a
// press that waited for a worker began before its now stamp); none for a call that begins as it runs.
inline constexpr const char* kRemovedFirst = "That task was removed. Restore it first.";
inline constexpr const char* kDoneFirst = "Mark the task done first.";
inline constexpr const char* kNoReminderNotes = "A reminder has no notes.";
// What a completion (or, with `note_only`, a later note) with files would be refused for by the task alone, checked
// before any file is copied in or listed; the write decides again inside its own transaction.
void check_before_attaching(sqlite3* db, std::int64_t id, bool note_only);
CompleteOutcome complete_task(sqlite3* db, std::int64_t id, const CompleteInput& input, std::string_view now,
                              std::string_view today, std::int64_t offset, bool by_assistant,
                              std::optional<std::chrono::steady_clock::time_point> pressed_at = std::nullopt);

// Inside the caller's transaction: marks the task done at now, journaled from its current status, and handles
// its fired reminders.
void mark_done(sqlite3* db, std::int64_t id, std::string_view status, std::string_view now, bool by_assistant);
// Inside the caller's transaction: the done copy of a repeating task's round; gives its id.
std::int64_t insert_done_copy(sqlite3* db, const Task& live, std::string_view now, bool by_assistant);
// Inside the caller's transaction: the trimmed note (when not empty) and one row per attachment.
void add_completion_rows(sqlite3* db, std::int64_t task_id, std::string_view note, bool said,
                         const std::vector<AttachmentInput>& attachments, std::string_view now);

// A note (and attachments) for a task that is already done. A note its round already holds whole (the same text
// said the same way, and each file, link or recording again) is not added twice; the answer is then false.
bool add_completion_note(sqlite3* db, std::int64_t id, std::string_view note, bool said,
                         const std::vector<AttachmentInput>& attachments, std::string_view now);

struct LogDoneInput {
  std::string title, note;
  std::optional<std::int64_t> category_id, goal_id;
  std::optional<std::string> time;
  std::optional<std::int64_t> length_min;
};
LogDoneInput log_done_input_from_json(const vx::json& value);
// A task born done today, marked as logged.
Task log_done(sqlite3* db, const LogDoneInput& input, std::string_view now, std::string_view today,
              std::int64_t offset);

}  // namespace tasks
