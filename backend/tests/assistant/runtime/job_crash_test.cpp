// Job rows survive a process killed at any moment: a child runs jobs one after another on a data folder and is
// killed with SIGKILL at random moments, again and again; afterwards every job row reads back whole and, once the
// store is opened by a new process, no reply is left half-written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/store/assistant_store.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "protection/sql_support.hpp"
#include "support/kill_when_ready.hpp"
#include "support/temp_dir.hpp"

namespace {

// Starts the child, waits until it is ready to run jobs, lets it run for `after` and kills it.
void run_and_kill(const std::filesystem::path& folder, std::chrono::milliseconds after) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    dup2(ready[1], 1);
    close(ready[0]);
    execl(VX_RUNTIME_JOBS_CHILD, VX_RUNTIME_JOBS_CHILD, folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  close(ready[1]);
  std::string why;
  EXPECT_TRUE(test_support::kill_when_ready(child, ready[0], after, why)) << why;
}

TEST(JobCrash, RowsReadBackWholeAfterKillsAtRandomMoments) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "data";
  std::mt19937 random(20261227);
  std::uniform_int_distribution<int> moment(0, 150);
  for (int i = 0; i < 100; ++i) run_and_kill(folder, std::chrono::milliseconds(moment(random)));
  // One long run, so that some job finishes whole however slow a loaded machine makes the short ones.
  run_and_kill(folder, std::chrono::seconds(5));

  data_lock::set_state({});
  data_folder::set_data_dir_override(folder);
  assistant_store::SWEPT = false;  // opened as by the next start of the application
  auto db = assistant_store::open(folder / assistant_store::kFileName);
  EXPECT_EQ(sql_support::scalar(db.get(), "SELECT COUNT(*) FROM message WHERE status = 'streaming'"), "0");
  // Kills that cut a job off leave it running (the next start's resume pass takes those up).
  EXPECT_GT(std::stoi(sql_support::scalar(db.get(), "SELECT COUNT(*) FROM job WHERE status = 'running'")), 0);
  EXPECT_EQ(sql_support::scalar(db.get(),
                                "SELECT COUNT(*) FROM job WHERE status NOT IN ('running', 'waiting_you', 'done', "
                                "'stopped', 'failed') OR NOT json_valid(plan) OR NOT json_valid(receipts) OR NOT "
                                "json_valid(entities) OR NOT json_valid(applied) OR NOT json_valid(staged)"),
            "0");
  sql::Statement all(db.get(), std::string("SELECT ") + assistant_jobs::kJobColumns + " FROM job");
  std::size_t finished = 0;
  while (all.step()) {
    const auto job = assistant_jobs::job_from(all);
    finished += job.status == "done";
    if (job.status == "done") EXPECT_EQ(job.plan.size(), 3u);
  }
  EXPECT_GT(finished, 0u);
  data_folder::set_data_dir_override({});
  assistant_store::SWEPT = false;
}

}  // namespace
