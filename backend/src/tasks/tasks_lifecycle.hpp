#pragma once
// The life of a task after creation: completion, removal and erasure.
#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace tasks {

// Erases for good the tasks removed 30 or more days before `now`; gives how many. Erasing is not in this build
// yet, so nothing is erased.
std::int64_t purge_removed(sqlite3* db, std::string_view now);

}  // namespace tasks
