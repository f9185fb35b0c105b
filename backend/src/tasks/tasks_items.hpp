#pragma once
// Reminder items: tasks of kind "reminder" that only go off at their time, once or on a repeat rule. Their list
// with its wording, pausing and resuming, turning one into an ordinary task, and taking a round back.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_repeat.hpp"

namespace tasks {

struct ReminderItem {
  Task task;
  std::optional<Repeat> repeat;
  std::string summary;
  std::optional<std::string> next_date, next_time, paused_since;
};
struct ReminderItems {
  std::vector<ReminderItem> items;
  std::int64_t on = 0, paused = 0;
};
struct Resumed {
  Task task;
  std::optional<std::string> notice;
};

Task require_item(sqlite3* db, std::int64_t id);
ReminderItems reminder_items(sqlite3* db, std::string_view view, std::string_view now);
Task pause_item(sqlite3* db, std::int64_t id, std::string_view now, bool by_assistant);
Resumed resume_item(sqlite3* db, std::int64_t id, std::string_view now, std::int64_t offset, bool by_assistant);
// Takes an item out of pause inside the caller's transaction; gives the notice for the person, if any.
std::optional<std::string> unpause_in(sqlite3* db, const Task& item, std::string_view now, std::int64_t now_minute,
                                      std::int64_t offset, bool by_assistant);
Task item_to_task(sqlite3* db, std::int64_t id, std::string_view now, std::int64_t offset, bool by_assistant);
// Takes the item's current round: on to its next round, or finished when there is none.
CompleteOutcome take_reminder_item(sqlite3* db, std::int64_t id, std::string_view now, std::int64_t today,
                                   std::int64_t offset, bool by_assistant);
Task undo_taken(sqlite3* db, std::int64_t id, std::string_view now, std::int64_t offset);

vx::ordered_json reminder_items_to_json(const ReminderItems& items);
vx::ordered_json resumed_to_json(const Resumed& resumed);

}  // namespace tasks
