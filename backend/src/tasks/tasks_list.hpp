#pragma once
// Lists of tasks by view (all, today, upcoming, someday, done, removed), narrowed by a filter, and spans of days.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_services.hpp"

namespace tasks {

struct ListFilter {
  std::string view;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> status;
  std::optional<std::int64_t> parent_id;
  std::string text;
  std::uint32_t limit = 0;
  std::optional<std::int64_t> goal_id;
  bool no_goal = false;
};
// From an object (keys read in sorted order) or an array of the 8 values; throws json_read::Error.
ListFilter list_filter_from_json(const vx::json& value);

struct TaskList {
  std::vector<Task> rows, earlier;
  Counts counts;
  std::vector<Task> reminders;
};
TaskList list_tasks(sqlite3* db, const ListFilter& filter, std::string_view today);
vx::ordered_json task_list_to_json(const TaskList& list);
std::vector<Task> range_tasks(sqlite3* db, std::string_view from, std::string_view to);
// Today's reminder items: due by today and still to do, or taken today.
std::vector<Task> today_reminders(sqlite3* db, std::string_view today);

}  // namespace tasks
