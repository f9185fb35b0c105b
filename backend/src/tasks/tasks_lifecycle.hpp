#pragma once
// The life of a task after creation: completion, removal and erasure.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tasks {

// What completing a task gave: the next round's date when a repeating entry moved on instead of finishing.
struct CompleteOutcome {
  std::optional<std::string> next_due;
};

// Marks the task done at now, journaled as a status change from its current status.
void mark_done(sqlite3* db, std::int64_t id, std::string_view status, std::string_view now, bool by_assistant);

// Erases for good the tasks removed 30 or more days before `now`; gives how many. Erasing is not in this build
// yet, so nothing is erased.
std::int64_t purge_removed(sqlite3* db, std::string_view now);

}  // namespace tasks
