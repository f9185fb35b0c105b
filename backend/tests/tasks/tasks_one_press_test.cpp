// The store operations that change one existing task, called from many connections at once, leave what one call
// leaves: one journal row, one note, the journal's id counter where one call puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "tasks/reminders.hpp"
#include "tasks/reminders_later.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_status.hpp"

namespace {

using tasks_fixture::failure_of;
using tasks_fixture::kNow;

constexpr int kPresses = 20;

// 1: an open task without a day; 2: a task done a minute ago.
constexpr const char* kSeed = R"sql(
INSERT INTO task (id, uid, title, status, created_at, updated_at, done_at) VALUES
  (1, 'a', 'Post the letter', 'todo', 'c', 'c', NULL),
  (2, 'b', 'Pay the bill', 'done', 'c', '2024-05-06 14:01:30', '2024-05-06 14:01:30');
INSERT INTO task_event (task_id, at, actor, kind, field, from_value, to_value) VALUES
  (2, '2024-05-06 14:01:30', 'person', 'done', 'status', 'todo', 'done');
)sql";

struct Press {
  const char* name;
  std::function<void(sqlite3*)> call;
  const char* refusal;  // what a press after the first may answer instead, if anything
};

class OnePressStore : public ::testing::Test {
 protected:
  // The journal, the notes, the tasks and the id counters after `presses` calls at once on a fresh store.
  std::vector<std::string> after(const Press& press, int presses) {
    test_support::TempDir dir;
    data_folder::set_data_dir_override(dir.path());
    std::vector<std::string> state;
    {
      auto db = tasks::open_tasks_db();
      sql::exec(db.get(), kSeed);
      std::vector<std::string> failures(presses);
      std::vector<std::thread> callers;
      for (int i = 0; i < presses; ++i)
        callers.emplace_back([&, i] {
          auto own = tasks::open_tasks_db();
          failures[i] = failure_of([&] { press.call(own.get()); });
        });
      for (auto& caller : callers) caller.join();
      for (const auto& failure : failures)
        if (!failure.empty()) EXPECT_EQ(failure, press.refusal ? press.refusal : "") << press.name;
      EXPECT_GE(std::count(failures.begin(), failures.end(), ""), 1) << press.name << ": no press went through";
      for (const char* query :
           {"SELECT id || ' ' || task_id || ' ' || kind || ' ' || COALESCE(field, '-') || ' ' || "
            "COALESCE(from_value, '-') || ' ' || COALESCE(to_value, '-') FROM task_event ORDER BY id",
            "SELECT task_id || ' ' || note FROM completion ORDER BY id",
            "SELECT id || ' ' || title || ' ' || status || ' ' || COALESCE(due_date, '-') || ' ' || "
            "COALESCE(follower, '-') FROM task ORDER BY id",
            "SELECT name || ' ' || seq FROM sqlite_sequence ORDER BY name"})
        for (auto& line : sql_support::column(db.get(), query)) state.push_back(std::move(line));
    }
    data_folder::set_data_dir_override({});
    return state;
  }
};

TEST_F(OnePressStore, ManyCallsAtOnceLeaveWhatOneLeaves) {
  const auto ctx = reminders::Ctx::create(kNow, 0);
  tasks::TaskPatch retitle;
  retitle.title = "Post the parcel";
  const Press presses[] = {
      {"update", [&](sqlite3* db) { tasks::update_task(db, 1, retitle, kNow, 0, false); }, nullptr},
      {"follower", [](sqlite3* db) { tasks::set_follower(db, 1, "boss", kNow, false); }, nullptr},
      {"status", [](sqlite3* db) { tasks::set_status_as(db, 1, "in_progress", kNow, false, false); }, nullptr},
      {"reopen", [](sqlite3* db) { tasks::set_status_as(db, 2, "todo", kNow, false, true); }, nullptr},
      {"postpone",
       [&](sqlite3* db) { reminders::postpone_task(db, ctx, 1, "2024-05-07", std::nullopt, "", 1, false); },
       "Pick a later day or time."},
      {"note", [](sqlite3* db) { tasks::add_completion_note(db, 2, "Paid online", false, {}, kNow); }, nullptr},
  };
  for (const Press& press : presses) EXPECT_EQ(after(press, kPresses), after(press, 1)) << press.name;
}

}  // namespace
