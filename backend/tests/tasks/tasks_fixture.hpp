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

namespace tasks_fixture {

// A fixed clock reading: Monday 6 May 2024, a little after two in the afternoon (UTC).
inline constexpr const char* kNow = "2024-05-06 14:02:30";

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
