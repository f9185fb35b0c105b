/*
 * Declares the record that category reads return and the cleaning, lookup and write functions
 * around it; creating and renaming clean their own input, so callers can pass raw text.
 */
#pragma once
// Categories: named, coloured groups of tasks, listed with their task counts.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace tasks {

struct Category {
  std::int64_t id = 0;
  std::string name, colour;
  // Both counts are worked out on reading. task_count includes done tasks and open_count does not,
  // so open_count is never the larger.
  std::int64_t sort = 0, task_count = 0, open_count = 0;
};

std::string clean_category_name(std::string_view text);
std::string clean_colour(const std::optional<std::string>& text);
bool name_taken(sqlite3* db, std::string_view name, std::optional<std::int64_t> leave_out);
void require_category(sqlite3* db, std::int64_t id);
std::vector<Category> list_categories(sqlite3* db);
Category get_category(sqlite3* db, std::int64_t id);
Category create_category(sqlite3* db, std::string_view name, const std::optional<std::string>& colour);
// Passing no colour means "leave it as it is", not "clear it".
Category rename_category(sqlite3* db, std::int64_t id, std::string_view name, const std::optional<std::string>& colour);
// With no move_to the call is refused while tasks that are not removed remain.
void delete_category(sqlite3* db, std::int64_t id, std::optional<std::int64_t> move_to, std::string_view now);

vx::ordered_json category_to_json(const Category& category);

}  // namespace tasks
