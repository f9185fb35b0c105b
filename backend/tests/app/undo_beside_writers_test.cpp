// An answer and its Undo, pressed while two other callers keep creating tasks on connections of their own, wait
// for the store instead of failing: each begins as a writer, so the busy wait applies to it. A write that began
// over a read of its own connection was refused at once whenever another connection had committed meanwhile
// ("Another part of Voxmere was writing to the database at that moment…"); the tests' stores refuse such a write
// every time, so a row here fails on the slip whether or not a writer came in between.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "support/command_harness.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"

namespace {

using window_shell::Answer;

constexpr int kRounds = 12;

// Two callers that create tasks in a loop, each on its own connection, until the end of the scope. They leave the
// store a moment between two tasks, as callers do: SQLite's busy wait polls, and a writer that never lets go would
// outlast any wait.
class TwoWriters {
 public:
  TwoWriters() {
    for (int i = 0; i < 2; ++i)
      threads_.emplace_back([this, i] {
        auto db = tasks::open_tasks_db();
        while (!stop_) {
          tasks::NewTask line;
          line.title = "Line of writer " + std::to_string(i);
          try {
            tasks::create_task_with(db.get(), line, retention::now_utc(), 0, false);
            ++made_;
          } catch (const std::exception&) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
  }
  ~TwoWriters() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  int made() const { return made_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> made_{0};
  std::vector<std::thread> threads_;
};

class UndoBesideWriters : public test_support::CommandHarnessWithData {
 public:
  // The answer's value; a failure fails the test with the step's name.
  vx::json ok(const std::string& name, const vx::json& args) {
    const Answer answer = call(name, args);
    EXPECT_EQ(answer.kind, Answer::Kind::Json) << name << " " << args.dump() << ": " << answer.failure;
    return answer.kind == Answer::Kind::Json ? answer.value : vx::json();
  }
  std::int64_t task(const vx::json& input) {
    return ok("task_create", {{"input", input}, {"tzOffsetMinutes", 0}}).value("id", std::int64_t{0});
  }
  // A task whose reminder fired a minute ago; the reminder's id.
  std::int64_t fired_reminder() {
    const std::int64_t id = task({{"title", "Water the lawn"}, {"dueDate", "2199-01-01"}});
    const std::string fired = retention::now_utc();
    auto db = tasks::open_tasks_db();
    sql::Statement(db.get(), "INSERT INTO reminder (task_id, fire_at, fired_at, created_at) VALUES (?1, ?2, ?2, ?2)")
        .bind_all(id, fired)
        .run();
    return sqlite3_last_insert_rowid(db.get());
  }
  static std::string today() { return retention::now_utc().substr(0, 10); }
};

struct Row {
  const char* label;
  const char* undo;
  // Makes the change through the commands and gives the undo's arguments.
  std::function<vx::json(UndoBesideWriters&)> change;
};

TEST_F(UndoBesideWriters, AnswersAndTheirUndosWaitForTheOtherWriters) {
  const std::vector<Row> rows = {
      {"Later", "reminder_later_undo",
       [](UndoBesideWriters& t) {
         const std::int64_t reminder = t.fired_reminder();
         const vx::json later = t.ok("reminder_later", {{"id", reminder}, {"choice", {{"one_hour", nullptr}}},
                                                        {"said", ""}, {"tzOffsetMinutes", 0}});
         return vx::json{{"id", reminder}, {"newReminderId", later.value("newReminderId", vx::json())},
                         {"tzOffsetMinutes", 0}};
       }},
      {"Not now", "reminder_not_now_undo",
       [](UndoBesideWriters& t) {
         const std::int64_t reminder = t.fired_reminder();
         t.ok("reminder_not_now", {{"id", reminder}, {"said", "busy"}, {"tzOffsetMinutes", 0}});
         return vx::json{{"id", reminder}, {"tzOffsetMinutes", 0}};
       }},
      {"Start now", "task_start_now_undo",
       [](UndoBesideWriters& t) {
         const std::int64_t id = t.task({{"title", "Sort the post"}});
         t.ok("task_start_now", {{"id", id}, {"tzOffsetMinutes", 0}});
         return vx::json{{"id", id}, {"previousStatus", "todo"}};
       }},
      {"A repeating task's round", "task_undo_round",
       [](UndoBesideWriters& t) {
         const std::int64_t id =
             t.task({{"title", "Feed the cat"}, {"dueDate", today()}, {"repeat", {{"kind", "daily"}, {"every", 1}}}});
         const vx::json done = t.ok("task_complete", {{"id", id}, {"input", vx::json::object()}, {"today", today()},
                                                       {"tzOffsetMinutes", 0}});
         return vx::json{{"recordId", done.value("recordId", vx::json())}, {"dueDate", today()},
                         {"dueTime", nullptr}, {"tzOffsetMinutes", 0}};
       }},
      {"A completion", "task_set_status",
       [](UndoBesideWriters& t) {
         const std::int64_t id = t.task({{"title", "Post the letter"}});
         t.ok("task_complete", {{"id", id}, {"input", vx::json::object()}, {"today", today()}, {"tzOffsetMinutes", 0}});
         return vx::json{{"id", id}, {"status", "todo"}, {"undo", true}};
       }},
      {"A day plan", "planning_undo",
       [](UndoBesideWriters& t) {
         const std::int64_t id = t.task({{"title", "Call the bank"}});
         const vx::json receipt = t.ok(
             "planning_save_day",
             {{"input", {{"three", {{{"taskId", id}, {"start", "09:00"}, {"minutes", 30}}}}}}, {"tzOffsetMinutes", 0}});
         return vx::json{{"receipt", receipt}, {"tzOffsetMinutes", 0}};
       }},
  };
  TwoWriters writers;
  for (const Row& row : rows) {
    int taken = 0;
    for (int round = 0; round < kRounds; ++round) {
      const vx::json args = row.change(*this);
      const Answer undone = call(row.undo, args);
      EXPECT_EQ(undone.kind, Answer::Kind::Json) << row.label << ", round " << round << ": " << undone.failure;
      taken += undone.kind == Answer::Kind::Json;
    }
    EXPECT_EQ(taken, kRounds) << row.label;
  }
  EXPECT_GT(writers.made(), 0) << "the other callers should have written meanwhile";
}

}  // namespace
