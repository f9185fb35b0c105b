// The years a task's date can hold, on every road a date comes in by: a date before 1900 or after 2200 is refused
// with one sentence and nothing changes; the first and last days of those years are kept.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/command_harness.hpp"
#include "tasks/tasks_checks.hpp"

namespace {

class TaskDateYears : public test_support::CommandHarnessWithData {
 protected:
  // A task due on 2030-01-01 at 09:00 with a reminder then: its id and its reminder's id.
  std::pair<std::int64_t, std::int64_t> made_task() {
    const auto made = call("task_create", {{"input", {{"title", "Call the plumber"},
                                                      {"dueDate", "2030-01-01"},
                                                      {"dueTime", "09:00"},
                                                      {"reminder", "at_time"}}},
                                           {"tzOffsetMinutes", 0}});
    EXPECT_EQ(made.kind, window_shell::Answer::Kind::Json) << made.failure;
    const std::int64_t id = made.value["id"];
    const auto detail = call("task_get", {{"id", id}});
    EXPECT_FALSE(detail.value["reminders"].empty()) << detail.value.dump();
    return {id, detail.value["reminders"][0]["id"].get<std::int64_t>()};
  }

  std::string task_text(std::int64_t id) { return call("task_get", {{"id", id}}).value["task"].dump(); }
};

TEST_F(TaskDateYears, EveryRoadRefusesADateOutsideTheYearsAndKeepsTheEnds) {
  // Each road as the call a page makes: its command and arguments, for a task and its reminder.
  struct Call {
    std::string name;
    vx::json args;
  };
  using Road = std::function<Call(std::int64_t, std::int64_t, const std::string&)>;
  struct Entry {
    const char* name;
    Road road;
  };
  const Entry roads[] = {
      {"a new task's due date",
       [](std::int64_t, std::int64_t, const std::string& date) {
         return Call{"task_create", {{"input", {{"title", "New"}, {"dueDate", date}}}, {"tzOffsetMinutes", 0}}};
       }},
      {"a new task's deadline",
       [](std::int64_t, std::int64_t, const std::string& date) {
         return Call{"task_create", {{"input", {{"title", "New"}, {"deadlineDate", date}}}, {"tzOffsetMinutes", 0}}};
       }},
      {"the end of a new task's repeat",
       [](std::int64_t, std::int64_t, const std::string& date) {
         const vx::json repeat = {{"kind", "daily"}, {"untilDate", date}};
         return Call{"task_create",
                     {{"input", {{"title", "New"}, {"dueDate", "1900-01-01"}, {"repeat", repeat}}}, {"tzOffsetMinutes", 0}}};
       }},
      {"a changed due date",
       [](std::int64_t id, std::int64_t, const std::string& date) {
         return Call{"task_update", {{"id", id}, {"patch", {{"dueDate", date}}}, {"tzOffsetMinutes", 0}}};
       }},
      {"a changed deadline",
       [](std::int64_t id, std::int64_t, const std::string& date) {
         return Call{"task_update", {{"id", id}, {"patch", {{"deadlineDate", date}}}, {"tzOffsetMinutes", 0}}};
       }},
      {"a reminder put off to a day",
       [](std::int64_t, std::int64_t reminder, const std::string& date) {
         const vx::json until = {{"kind", "until"}, {"date", date}, {"time", "10:00"}};
         return Call{"reminder_snooze", {{"id", reminder}, {"snooze", until}, {"tzOffsetMinutes", 0}}};
       }},
      {"a task moved to a later day",
       [](std::int64_t id, std::int64_t, const std::string& date) {
         return Call{"task_postpone", {{"id", id}, {"newDate", date}, {"said", ""}, {"tzOffsetMinutes", 0}}};
       }},
  };
  struct Date {
    const char* text;
    bool held;
  };
  // The early ends are no use where the date must come after the task's own (a snooze, a move).
  const Date dates[] = {{"0000-01-01", false}, {"1899-12-31", false}, {"2201-01-01", false}, {"9999-12-31", false},
                        {"2200-12-31", true}};
  for (const Entry& entry : roads) {
    for (const Date& date : dates) {
      const auto [id, reminder] = made_task();
      const std::string before = task_text(id);
      const Call made = entry.road(id, reminder, date.text);
      const auto answer = call(made.name, made.args);
      const std::string where = std::string(entry.name) + " " + date.text;
      if (date.held) {
        EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Json) << where << ": " << answer.failure;
        continue;
      }
      ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Failure) << where << ": " << answer.value.dump();
      EXPECT_EQ(answer.failure, tasks::kYearsHeld) << where;
      EXPECT_EQ(task_text(id), before) << where;
    }
  }
  const auto first = call("task_create", {{"input", {{"title", "Old"}, {"dueDate", "1900-01-01"}}}, {"tzOffsetMinutes", 0}});
  EXPECT_EQ(first.kind, window_shell::Answer::Kind::Json) << first.failure;
}

}  // namespace
