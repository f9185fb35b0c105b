#pragma once
// Removing, restoring and erasing tasks. A removal is a soft delete: the task and its open sub-tasks get the
// status "removed" and one removal stamp, and stay 30 days in the removed list; tasks removed together are known
// by that equal stamp. Erasing scrubs every row of a task with secure deletion on and hands the stored files of
// its attachments to the file trash.
#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "tasks/tasks_record.hpp"

namespace tasks {

inline constexpr std::int64_t kRetentionDays = 30;
inline constexpr std::size_t kRemovedListLimit = 1000;
inline constexpr std::size_t kEraseLimit = 2000;

// The task and its open sub-tasks; 0 when it was removed already, 1 when an earlier round was erased at once.
// A done task is refused unless `done_too` (the undo of a just-created task, which keeps it restorable).
std::int64_t remove_task(sqlite3* db, std::int64_t id, std::string_view now, bool by_assistant,
                         bool done_too = false);
Task restore_task(sqlite3* db, std::int64_t id, std::string_view now, bool by_assistant);

struct RemovedItem {
  Task task;
  std::int64_t days_left = 0, with_subtasks = 0, files = 0;
};
std::vector<RemovedItem> list_removed(sqlite3* db, std::string_view now);
vx::ordered_json removed_items_to_json(const std::vector<RemovedItem>& items);
// Whole days, rounded up, until a task removed at `removed_at` may be purged; 30 when a stamp is unreadable.
std::int64_t days_left(std::string_view removed_at, std::string_view now);

// The sub-tasks removed in the same action as the task.
std::vector<std::int64_t> removed_with(sqlite3* db, std::int64_t id);
std::int64_t erase_removed(sqlite3* db, const std::vector<std::int64_t>& ids, std::string_view now);
// Erases the tasks removed 30 or more days before `now`; gives how many.
std::int64_t purge_removed(sqlite3* db, std::string_view now);
// Erases exactly these rows for good (no status check); gives the number of ids.
std::int64_t erase_ids(sqlite3* db, const std::vector<std::int64_t>& ids);
// The two halves of `erase_ids`, for a caller that decides inside its own write what to erase: the rows go (their
// files onto the trash) inside that write, and once it committed the search index is tidied and the trash emptied.
void erase_rows(sqlite3* db, const std::vector<std::int64_t>& ids);
void after_erasing(sqlite3* db);

}  // namespace tasks
