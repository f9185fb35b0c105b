#pragma once
// The tasks database ("voxmere-tasks.sqlite" in the data folder): tasks, sub-tasks and reminder items with their
// categories, repeat rules, reminder rows, journal, completion notes, attachments, plans and goals, and a full-text
// index over tasks kept by triggers.
//
// Every open goes through data_lock::open and runs the schema set-up, which changes nothing on an up-to-date
// file; once the process has found a schema complete, opens of a file with that same schema and a current version
// row skip it. Creations use IF NOT EXISTS; each added column and the two rebuilds (the journal's wider kind list, the
// search index) check, take the write lock and check again, so connections that open an old file together do the
// work once. The first open of each UTC day in the process also erases tasks removed 30 or more days ago.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "protection/data_lock.hpp"

namespace tasks {

inline constexpr const char* kFileName = "voxmere-tasks.sqlite";
inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr const char* kSchemaVersion = "4";

// The day (since 1970-01-01, UTC) of the last daily clean-up this process started; all bits set for none.
inline constexpr std::uint64_t kNoDay = std::numeric_limits<std::uint64_t>::max();
extern std::atomic<std::uint64_t> TASKS_PURGED_DAY;

std::filesystem::path tasks_db_path();
// An open connection with the schema up to date; throws vx::Failure with the sentence.
data_lock::Connection open_tasks_db();

// Each throws vx::Failure with the Part's text for the step that failed.
void init_schema(sqlite3* db);
void ensure_event_kinds(sqlite3* db);
void ensure_search_index(sqlite3* db);
// The tally the per-view counts read (tasks_services `counts`), filled from the tasks already there; triggers of an
// earlier release are replaced by the current ones.
void ensure_task_tally(sqlite3* db);

}  // namespace tasks
