// The long-job lock: one holder at a time, release on every way out, the stop flag's life and the throttled
// progress events.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "backup/base/backup_run_lock.hpp"

namespace {

using backup_run::JobKind;
using backup_run::JobLock;

TEST(JobLock, OneTakerWinsARaceAndTheOthersChangeNothing) {
  std::atomic<int> winners{0};
  std::vector<std::thread> takers;
  std::vector<std::optional<JobLock>> held(16);
  for (int i = 0; i < 16; ++i)
    takers.emplace_back([&, i] {
      held[i] = JobLock::take(i % 2 ? JobKind::Backup : JobKind::Encrypt);
      if (held[i]) ++winners;
    });
  for (auto& t : takers) t.join();
  EXPECT_EQ(winners, 1);
  auto kind = backup_run::running_job();
  ASSERT_TRUE(kind);
  backup_run::request_cancel();
  EXPECT_FALSE(JobLock::take(JobKind::Compact));
  EXPECT_EQ(backup_run::running_job(), kind);  // a refused taker leaves holder and stop flag alone
  EXPECT_TRUE(backup_run::cancel_requested());
  held.clear();
  EXPECT_EQ(backup_run::running_job(), std::nullopt);
  EXPECT_EQ(backup_run::RUNNING.load(), 0);
}

TEST(JobLock, KindsAndTheirNames) {
  const std::pair<JobKind, const char*> kinds[] = {{JobKind::Backup, "backup"},   {JobKind::Scheduled, "scheduled"},
                                                   {JobKind::Restore, "restore"}, {JobKind::Vault, "vault"},
                                                   {JobKind::Encrypt, "encrypt"}, {JobKind::Compact, "compact"}};
  for (auto [kind, name] : kinds) {
    auto lock = JobLock::take(kind);
    ASSERT_TRUE(lock);
    EXPECT_EQ(backup_run::KIND.load(), static_cast<int>(kind) + 1);
    EXPECT_EQ(backup_run::job_kind_name(*backup_run::running_job()), name);
    EXPECT_EQ(backup_run::held_by(JobKind::Encrypt), kind == JobKind::Encrypt);
  }
  // Between taking and naming the kind a reader sees the flag without a kind: no job to report.
  backup_run::RUNNING.store(1);
  EXPECT_EQ(backup_run::running_job(), std::nullopt);
  backup_run::RUNNING.store(0);
}

TEST(JobLock, ReleasedOnEveryWayOut) {
  EXPECT_THROW(
      {
        auto lock = JobLock::take(JobKind::Backup);
        throw std::runtime_error("the job failed");
      },
      std::runtime_error);
  EXPECT_EQ(backup_run::RUNNING.load(), 0);

  // Handed to a worker thread that releases it at its end, or dropped with a worker that never ran.
  auto lock = JobLock::take(JobKind::Encrypt);
  std::thread([held = std::move(*lock)]() mutable { EXPECT_TRUE(backup_run::held_by(JobKind::Encrypt)); }).join();
  EXPECT_EQ(backup_run::RUNNING.load(), 0);
  {
    auto never_ran = [held = std::move(*JobLock::take(JobKind::Restore))] {};
  }
  EXPECT_EQ(backup_run::RUNNING.load(), 0);
}

TEST(JobLock, AStaleStopNeverEndsTheNextJob) {
  backup_run::request_cancel();
  auto lock = JobLock::take(JobKind::Backup);
  EXPECT_FALSE(backup_run::cancel_requested());
  backup_run::request_cancel();
  lock->release();
  EXPECT_TRUE(backup_run::cancel_requested());  // the holder does not clear it at its end
}

TEST(ThrottledProgress, DropsReportsInsideTheQuietTimeButNeverTheClosingOne) {
  std::vector<vx::json> sent;
  auto report = backup_run::throttled_progress(
      [&](const std::string& event, const vx::json& payload) {
        EXPECT_EQ(event, "backup-progress");
        sent.push_back(payload);
      },
      "backup-progress");
  for (std::uint64_t done : {1, 2, 3}) {
    report({done, 100});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  report({100, 100});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dump(), R"({"done":1,"total":100})");
  EXPECT_EQ(sent[1].dump(), R"({"done":100,"total":100})");
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  report({4, 100});
  EXPECT_EQ(sent.size(), 3u);

  auto failing = backup_run::throttled_progress([](auto&, auto&) { throw std::runtime_error("gone"); }, "x");
  EXPECT_NO_THROW(failing({1, 2}));
}

}  // namespace
