// Crash safety of completions with files, removals and erasures: a child process completes tasks with an attached
// file, reopens, removes and erases some of them, and is killed with SIGKILL at random moments. After every kill
// the database is whole, every file in "task-files" is named by an attachment row or listed on the trash, and the
// next emptying of the trash leaves only named files.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_removal.hpp"
#include "tasks/tasks_status.hpp"

namespace {

namespace fs = std::filesystem;
using sql_support::scalar;

constexpr const char* kNow = "2026-01-05 09:00:00";

[[noreturn]] void work_forever(int pipe_out, const fs::path& source) {
  try {
    auto db = tasks::open_tasks_db();
    for (int n = 0;; ++n) {
      tasks::NewTask task;
      task.title = "Task " + std::to_string(n);
      const auto made = tasks::create_task_with(db.get(), task, kNow, 0, false);
      const std::vector<tasks::AttachmentInput> files = {{"file", "notes.txt", source.string(), 0},
                                                         {"file", "notes.txt", source.string(), 0}};
      task_files::keep(
          db.get(), files,
          [&](const std::vector<tasks::AttachmentInput>& copied) {
            return tasks::complete_task(db.get(), made.id, {"done", false, copied, false}, kNow, "2026-01-05", 0,
                                        false);
          },
          [](const tasks::CompleteOutcome& outcome) { return outcome.done; });
      if (n % 2 == 0) {
        tasks::set_status_as(db.get(), made.id, "todo", kNow, false, true);
        tasks::remove_task(db.get(), made.id, kNow, false);
        tasks::erase_removed(db.get(), {made.id}, kNow);
      }
      if (write(pipe_out, "x", 1) < 0) _exit(3);
    }
  } catch (...) {
    _exit(2);
  }
}

std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) out.insert(entry.path().filename().string());
  return out;
}

class TaskFilesCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    data_lock::set_state({});
    data_folder::set_data_dir_override(dir.path());
    tasks::open_tasks_db();
    std::ofstream(source) << std::string(200000, 'w');
  }
  void TearDown() override { data_folder::set_data_dir_override({}); }
  test_support::TempDir dir;
  fs::path source = dir.path() / "source.txt";
};

TEST_F(TaskFilesCrash, KilledWorkLeavesOnlyNamedOrTrashedFiles) {
  std::mt19937 random(std::random_device{}());
  const fs::path folder = dir.path() / "task-files";
  int rounds_done = 0;
  for (int round = 0; round < 100; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      work_forever(fds[1], source);
    }
    close(fds[1]);
    pollfd first{fds[0], POLLIN, 0};
    poll(&first, 1, 5000);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) rounds_done += static_cast<int>(n);
    close(fds[0]);

    // Opened without the daily clean-up, which would empty the trash before we look.
    auto db = data_lock::open(tasks::tasks_db_path());
    ASSERT_EQ(scalar(db.get(), "PRAGMA integrity_check"), "ok") << "after kill " << round;
    std::set<std::string> named;
    for (const auto& name : sql_support::column(db.get(), "SELECT stored_path FROM attachment WHERE kind = 'file'"))
      named.insert(name);
    std::set<std::string> accounted = named;
    for (const auto& name : task_files::trash_names(db.get())) accounted.insert(name);
    for (const auto& file : files_in(folder))
      ASSERT_TRUE(accounted.count(file)) << file << " is neither named nor on the trash after kill " << round;
    task_files::empty_trash(db.get());
    for (const auto& file : files_in(folder))
      ASSERT_TRUE(named.count(file)) << file << " outlived the emptying after kill " << round;
    for (const auto& name : named) ASSERT_TRUE(fs::exists(folder / name)) << name << " lost after kill " << round;
  }
  EXPECT_GE(rounds_done, 20);  // the child got real work done between kills
}

}  // namespace
