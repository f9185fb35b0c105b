// Job rows survive a process killed at any moment: a child runs jobs one after another on a data folder and is
// killed with SIGKILL at random moments, again and again; afterwards every job row reads back whole and, once the
// store is opened by a new process, no reply is left half-written. A job the kill cut off is taken up by the next
// start, even one that begins within the second of the job's last save.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// A child started with stdout on a pipe; its lines read with a limit. Killed with SIGKILL when it goes away.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      dup2(out[1], 1);
      close(out[0]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    kill_now();
    if (out_ >= 0) close(out_);
  }
  // The next line without its line feed; nothing when none came within `limit`.
  std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd in{out_, POLLIN, 0};
      if (poll(&in, 1, 50) <= 0) continue;
      char c = 0;
      if (read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return text;
      text += c;
    }
    return std::nullopt;
  }
  // True when SIGKILL is what ended it.
  bool kill_now() {
    if (pid_ <= 0) return false;
    const bool killed = test_support::kill_and_reap(pid_);
    pid_ = -1;
    return killed;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

std::int64_t whole_seconds(std::chrono::system_clock::time_point at) {
  return std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
}

// Sleeps until `into` past the next whole second of the wall clock.
void wait_for_next_second(std::chrono::milliseconds into) {
  const auto now = std::chrono::system_clock::now();
  const auto next = std::chrono::floor<std::chrono::seconds>(now) + std::chrono::seconds(1) + into;
  std::this_thread::sleep_until(next);
}

std::optional<assistant_jobs::Job> last_job(const std::filesystem::path& folder) {
  auto db = data_lock::open_with(folder / assistant_store::kFileName, std::nullopt);
  const std::string id = sql_support::scalar(db.get(), "SELECT IFNULL(MAX(id), 0) FROM job");
  return assistant_jobs::get(db.get(), std::stoll(id));
}

// Stamps the job's last save with the current wall-clock second, the one the next start begins in.
std::int64_t stamp_now(const std::filesystem::path& folder, std::int64_t job_id) {
  const std::int64_t second = whole_seconds(std::chrono::system_clock::now());
  auto db = data_lock::open_with(folder / assistant_store::kFileName, std::nullopt);
  sql::Statement(db.get(), "UPDATE job SET updated_at = ?1 WHERE id = ?2")
      .bind_all(assistant_store::stamp_of(second), job_id)
      .run();
  return second;
}

// A job killed while running is taken up by the next start (it is started again and runs to its end), however
// its last save's stamp stands to the start: the test stamps it with the second the next start then begins in,
// just after that second began, so the tie that once kept the job running for good is the case nearly always.
// Every round counts wherever its start lands; the rounds where the start slipped into the next second are only
// reported. Rounds where the kill came between two jobs are tried again.
TEST(JobCrash, AJobKilledInTheSecondOfTheNextStartIsTakenUp) {
  constexpr int kRounds = 4, kMostTries = 24;
  int rounds = 0, tries = 0;
  std::string skipped;  // why the other tries did not count
  std::string slipped;  // rounds whose start was not in the second of the stamp
  for (; tries < kMostTries && rounds < kRounds; ++tries) {
    test_support::TempDir dir;
    const auto folder = dir.path() / "data";
    Child running({VX_RUNTIME_JOBS_CHILD, folder.string()});
    ASSERT_EQ(running.line(), "ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few jobs done, one under way
    ASSERT_TRUE(running.kill_now());
    const auto cut = last_job(folder);
    if (!cut || cut->status != "running") {
      skipped += " [killed between jobs]";
      continue;
    }
    wait_for_next_second(std::chrono::milliseconds(20));
    const std::int64_t stamped = stamp_now(folder, cut->id);
    Child next({VX_RUNTIME_JOBS_CHILD, folder.string(), "resume"});
    const auto started = next.line();
    ASSERT_TRUE(started && started->rfind("started ", 0) == 0) << started.value_or("nothing");
    const std::int64_t start_second =
        whole_seconds(std::chrono::system_clock::time_point(std::chrono::nanoseconds(std::stoll(started->substr(8)))));
    if (start_second != stamped)
      slipped += " [stamped at " + std::to_string(stamped % 60) + " s, started at " +
                 std::to_string(start_second % 60) + " s]";
    SCOPED_TRACE("job " + std::to_string(cut->id) + " stamped at second " + std::to_string(stamped));
    ++rounds;
    ASSERT_EQ(next.line(), "settled");
    ASSERT_TRUE(next.kill_now());
    const auto after = last_job(folder);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, cut->id);
    EXPECT_EQ(after->restarts_used, 1u);
    EXPECT_EQ(after->status, "done");
  }
  EXPECT_EQ(rounds, kRounds) << "in " << tries << " tries;" << skipped;
  if (!slipped.empty()) std::cout << "[job crash] rounds whose start was not in the stamp's second:" << slipped << "\n";
}

}  // namespace
