#pragma once
// A fresh tasks database in a data folder of its own, and small helpers to read what a test wrote.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "platform/data_folder.hpp"
#include "protection/sql.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_services.hpp"

namespace tasks_fixture {

// A fixed clock reading: Monday 6 May 2024, a little after two in the afternoon (UTC).
inline constexpr const char* kNow = "2024-05-06 14:02:30";

// What the person hears of a test trigger's RAISE: to the store it is a constraint that refused the write.
inline constexpr const char* kRaisedSentence =
    "That could not be saved because it clashes with what is already stored.";

inline std::string failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const vx::Failure& failure) {
    return failure.what();
  } catch (const json_read::Error& error) {
    return error.what();
  }
  return "";
}

// The per-view counts as one scan of every task computes them, to hold the store's kept counts against.
inline tasks::Counts scanned_counts(sqlite3* db, const std::string& today) {
  sql::Statement select(
      db,
      "SELECT COALESCE(SUM(kind <> 'reminder' AND status IN ('todo','in_progress','waiting') AND (due_date = ?1 OR "
      "(due_date IS NULL AND deadline_date IN (?1, ?2)))), 0), "
      "COALESCE(SUM(kind <> 'reminder' AND status IN ('todo','in_progress','waiting') AND (due_date < ?1 OR "
      "(due_date IS NULL AND deadline_date < ?1))), 0), "
      "COALESCE(SUM(kind <> 'reminder' AND status IN ('todo','in_progress','waiting') AND (due_date > ?1 OR "
      "(due_date IS NULL AND deadline_date > ?2))), 0), "
      "COALESCE(SUM(kind <> 'reminder' AND parent_id IS NULL AND status = 'someday'), 0), "
      "COALESCE(SUM(kind <> 'reminder' AND parent_id IS NULL AND status IN ('todo','in_progress','waiting')), 0), "
      "COALESCE(SUM(kind <> 'reminder' AND parent_id IS NULL AND status = 'in_progress'), 0), "
      "COALESCE(SUM(kind <> 'reminder' AND parent_id IS NULL AND status = 'waiting'), 0), "
      "COALESCE(SUM(kind <> 'reminder' AND status = 'done'), 0), "
      "COALESCE(SUM(status = 'removed' AND NOT EXISTS (SELECT 1 FROM task_event e JOIN task s ON s.uid = e.to_value "
      "WHERE e.task_id = task.id AND e.kind = 'created' AND e.field = 'repeat_of' AND s.status <> 'removed' AND "
      "s.repeat_id IS NOT NULL)), 0) FROM task");
  select.bind(1, today).bind(2, tasks::date_text(*tasks::day_number(today) + 1));
  select.step();
  return {select.integer(0), select.integer(1), select.integer(2), select.integer(3), select.integer(4),
          select.integer(5), select.integer(6), select.integer(7), select.integer(8)};
}

class TasksDb : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    db = tasks::open_tasks_db();
  }
  void TearDown() override {
    db.reset();
    data_folder::set_data_dir_override({});
  }
  std::vector<std::string> column(const std::string& statement) { return sql_support::column(db.get(), statement); }
  std::string scalar(const std::string& statement) { return sql_support::scalar(db.get(), statement); }
  void exec(const std::string& statements) { sql::exec(db.get(), statements); }

  test_support::TempDir dir;
  data_lock::Connection db;
};

}  // namespace tasks_fixture
