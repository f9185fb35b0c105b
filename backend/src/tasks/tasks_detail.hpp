#pragma once
// Read-only views of one task and of done work: the detail panel's record, the sub-task tree, completion notes
// and attachments, and the search of done tasks.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_repeat.hpp"

namespace tasks {

struct Completion {
  std::int64_t id = 0, task_id = 0;
  std::string note;
  bool said = false;
  std::string created_at;
};
struct Attachment {
  std::int64_t id = 0, task_id = 0;
  std::string kind, name;
  std::int64_t size = 0;
  std::string created_at;
  bool present = false;
};
std::vector<Attachment> attachments_of(sqlite3* db, std::int64_t task_id);

struct TaskDetail {
  Task task;
  std::vector<Task> subtasks;
  std::vector<Reminder> reminders;
  std::optional<Completion> completion;
  std::vector<Attachment> attachments;
  std::int64_t moved_count = 0;
  std::optional<Repeat> repeat;
  std::int64_t deadline_moved_count = 0;
};
TaskDetail get_detail(sqlite3* db, std::int64_t id);
vx::ordered_json detail_to_json(const TaskDetail& detail);

struct Descendant {
  std::int64_t id;
  std::string status;
};
// Below the task, deepest level first (at most 64 levels).
std::vector<Descendant> descendants(sqlite3* db, std::int64_t id);
std::vector<Descendant> open_descendants(sqlite3* db, std::int64_t id);

// Journal counts and stamps (UTC, as stored).
std::int64_t moved_count(sqlite3* db, std::int64_t id);
std::int64_t deadline_moved_count(sqlite3* db, std::int64_t id);
// The oldest task's created_at, whatever its status or kind; none for an empty table.
std::optional<std::string> first_task_at(sqlite3* db);
// The newest completion that still stands (not reopened since, its task not removed) of a task that is not a
// reminder item; none when there is none.
std::optional<std::string> last_done_at(sqlite3* db);

struct CompletedHit {
  std::int64_t task_id = 0;
  std::string title, done_at;
  std::optional<std::string> category, category_colour, note;
  std::vector<Attachment> attachments;
};
struct Month {
  std::int32_t year;
  std::int64_t month;  // as read; outside 1 to 12 it is refused
};
std::vector<CompletedHit> search_completed(sqlite3* db, std::string_view text, std::optional<Month> month,
                                           std::optional<std::int64_t> category_id, std::int64_t offset,
                                           std::uint32_t limit);
vx::ordered_json hits_to_json(const std::vector<CompletedHit>& hits);

}  // namespace tasks
