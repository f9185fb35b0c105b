// Crash safety of task creation and edits: a child process creates tasks with sub-tasks and reminders and edits
// them, and is killed with SIGKILL at random moments. After every kill both integrity checks pass, every task
// the child reported committed is there with its "created" event and its reminder row, and nothing is half made.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql_support.hpp"
#include "support/computer_zone.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using sql_support::scalar;

constexpr const char* kNow = "2026-01-05 09:00:00";

void report(int pipe_out, std::int64_t id) {
  const std::string line = std::to_string(id) + "\n";
  if (write(pipe_out, line.data(), line.size()) < 0) _exit(3);
}

// Runs in the child: each round creates a task due later with a reminder, a sub-task under it, and then moves
// the task a day on (which rebuilds its reminder). Every committed creation is reported on the pipe.
[[noreturn]] void create_forever(int pipe_out) {
  try {
    auto db = tasks::open_tasks_db();
    for (int n = 0;; ++n) {
      tasks::NewTask task;
      task.title = "Task " + std::to_string(n);
      task.due_date = "2030-01-01";
      task.due_time = "10:00";
      task.reminder = "10_min_before";
      task.notes = std::string(500 + n % 3000, 'n');
      const auto made = tasks::create_task_with(db.get(), task, kNow, 60, true);
      report(pipe_out, made.id);
      tasks::NewTask sub;
      sub.title = "Step " + std::to_string(n);
      sub.parent_id = made.id;
      report(pipe_out, tasks::create_task_with(db.get(), sub, kNow, 60, true).id);
      tasks::TaskPatch move;
      move.due_date.emplace("2030-01-02");
      move.title = "Task " + std::to_string(n) + " (moved)";
      tasks::update_task(db.get(), made.id, move, kNow, 60, false);
    }
  } catch (...) {
    _exit(2);
  }
}

std::set<std::int64_t> read_ids(int pipe_in) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_in, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  std::set<std::int64_t> ids;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    ids.insert(std::stoll(text.substr(start, end - start)));
  return ids;
}

class TasksCrash : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    data_lock::set_state({});
    if (GetParam()) data_lock::set_state({data_lock::Phase::Ready, sql_support::key_of(9)});
    data_folder::set_data_dir_override(dir.path());
    tasks::open_tasks_db();
  }
  void TearDown() override {
    data_lock::set_state({});
    data_folder::set_data_dir_override({});
  }
  test_support::TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, TasksCrash, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(TasksCrash, KilledWritersLeaveWholeTasks) {
  const test_support::ComputerZone east(60);  // the writers send an hour east, as this computer reads it
  std::mt19937 random(std::random_device{}());
  std::set<std::int64_t> committed;
  for (int round = 0; round < 100; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      create_forever(fds[1]);
    }
    close(fds[1]);
    // Let the child commit something first, then kill it at a random moment of its later work.
    pollfd first_report{fds[0], POLLIN, 0};
    poll(&first_report, 1, 5000);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
    for (std::int64_t id : read_ids(fds[0])) committed.insert(id);
    close(fds[0]);

    auto db = tasks::open_tasks_db();
    ASSERT_EQ(scalar(db.get(), "PRAGMA integrity_check"), "ok") << "after kill " << round;
    sql_support::exec(db.get(), "INSERT INTO task_fts(task_fts) VALUES ('integrity-check')");
    for (std::int64_t id : committed) {
      ASSERT_EQ(scalar(db.get(), "SELECT COUNT(*) FROM task_event WHERE kind = 'created' AND task_id = " +
                                     std::to_string(id)),
                "1")
          << "task " << id << " after kill " << round;
    }
    // Nothing half made: every task has its creation event, every top-level task its one waiting reminder at
    // ten minutes before its start, and no sub-task has one.
    ASSERT_EQ(scalar(db.get(), "SELECT COUNT(*) FROM task t WHERE NOT EXISTS (SELECT 1 FROM task_event e WHERE "
                               "e.task_id = t.id AND e.kind = 'created')"),
              "0");
    ASSERT_EQ(scalar(db.get(), "SELECT COUNT(*) FROM task t WHERE t.parent_id IS NULL AND (SELECT COUNT(*) FROM "
                               "reminder r WHERE r.task_id = t.id AND r.fired_at IS NULL AND r.fire_at = "
                               "t.due_date || ' 08:50:00') <> 1"),
              "0")
        << "after kill " << round;
    ASSERT_EQ(scalar(db.get(), "SELECT COUNT(*) FROM reminder r JOIN task t ON t.id = r.task_id WHERE t.parent_id "
                               "IS NOT NULL"),
              "0");
    // The kept counts still equal a scan of the tasks.
    ASSERT_EQ(tasks::counts(db.get(), "2030-01-01"), tasks_fixture::scanned_counts(db.get(), "2030-01-01"))
        << "after kill " << round;
  }
  EXPECT_GE(committed.size(), 100u);  // the child got real work done between kills
}

}  // namespace
