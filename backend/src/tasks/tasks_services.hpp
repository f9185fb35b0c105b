#pragma once
// Small services over the tasks database shared by every task operation: uids, the journal, the meta and profile
// tables, sibling order and the per-view counts. Each works on the caller's connection (and transaction).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "protection/sql.hpp"

namespace tasks {

// 32 lower-case hexadecimal digits; from the system's random source, else from the clock and a counter.
std::string new_uid();

struct Event {
  std::int64_t task_id;
  std::string_view at;
  bool by_assistant;
  std::string_view kind;
  std::optional<std::string> field, from_value, to_value;
};
void record_event(sqlite3* db, const Event& event);
// The journal's insert prepared once, for an operation that writes many events.
class EventWriter {
 public:
  explicit EventWriter(sqlite3* db);
  void write(const Event& event);

 private:
  sql::Statement insert_;
};
std::int64_t last_event_id(sqlite3* db);
std::int64_t last_done_event_id(sqlite3* db);

std::optional<std::string> meta_get(sqlite3* db, std::string_view key);
void meta_set(sqlite3* db, std::string_view key, std::string_view value);
std::optional<std::string> get_profile(sqlite3* db, std::string_view key);
void set_profile(sqlite3* db, std::string_view key, std::string_view value);

// What a change made on behalf of another store (an assistant card, a job) keeps beside it, written inside the
// change's own transaction under the key of its origin, so that the other store can tell after a kill whether the
// change was made. None when no change of that origin is here.
void keep_origin(sqlite3* db, std::string_view origin, const vx::json& record);
std::optional<vx::json> origin_record(sqlite3* db, std::string_view origin);
void forget_origin(sqlite3* db, std::string_view origin);

// Whether `now` is 0 to 120 seconds after the stamp an undo takes back (both stamps readable).
bool within_undo_window(std::string_view at, std::string_view now);

struct GoalLink {
  std::optional<std::int64_t> goal_id;
  std::optional<std::string> goal_scope;
};
GoalLink own_goal(sqlite3* db, std::int64_t task_id);
std::int64_t next_sort(sqlite3* db, std::optional<std::int64_t> parent_id);
// Levels of the sub-task tree under the task, 1 to 64.
std::int64_t height_of(sqlite3* db, std::int64_t task_id);
void reorder(sqlite3* db, const std::vector<std::int64_t>& ids);

struct Counts {
  std::int64_t today = 0, earlier = 0, upcoming = 0, someday = 0, open = 0, in_progress = 0, waiting = 0, done = 0,
               removed = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};
Counts counts(sqlite3* db, std::string_view today);
vx::ordered_json counts_to_json(const Counts& counts);

}  // namespace tasks
