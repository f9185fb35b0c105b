#pragma once
// The long-job lock: one long data job at a time (a backup, a scheduled backup, a restore, an encryption
// change, a compaction). It is a try-lock of three process-wide bytes that nobody waits for: a job that finds
// it taken does not start. The holder owns a `JobLock` guard, handed to its worker thread with the work, so
// that every way out (return, refusal, exception, a worker that never ran) releases it: kind first, then the
// running flag. A stop asked for with `request_cancel` is one shared flag that the running job polls; every
// taker clears it, so a stale stop never ends the next job.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backup/base/backup_data_progress.hpp"
#include "common/json.hpp"

namespace backup_run {

enum class JobKind : std::uint8_t { Backup, Scheduled, Restore, Vault, Encrypt, Compact };

// "backup", "scheduled", "restore", "vault", "encrypt", "compact".
std::string_view job_kind_name(JobKind kind);

extern std::atomic<std::uint8_t> RUNNING;  // 1 while a job holds the lock
extern std::atomic<std::uint8_t> KIND;     // the holder's kind index plus 1; 0 when idle
extern std::atomic<std::uint8_t> CANCEL;   // 1 when a stop was asked for

class JobLock {
 public:
  // Takes the lock for a job of this kind: nothing when another job holds it (nothing is changed then).
  static std::optional<JobLock> take(JobKind kind);

  JobLock(JobLock&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  JobLock& operator=(JobLock&& other) noexcept;
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;
  ~JobLock() { release(); }

  void release();

 private:
  JobLock() : held_(true) {}
  bool held_;
};

// The kind of the job holding the lock, or nothing (also in the moment between taking and naming the kind).
std::optional<JobKind> running_job();
// True while a job of this kind holds the lock.
bool held_by(JobKind kind);

// `backup_cancel`: asks the running job, if any, to stop.
void request_cancel();
bool cancel_requested();

// A progress reporter that sends at most one event per 100 ms while a job is under way; the first report and a
// closing report (done >= total) always go out. It is used by the one thread that runs its job.
class ThrottledProgress {
 public:
  using Emit = std::function<void(const std::string& event, const vx::json& payload)>;
  ThrottledProgress(Emit emit, std::string event);
  void operator()(backup_data::Progress progress);

 private:
  Emit emit_;
  std::string event_;
  std::chrono::steady_clock::time_point last_;
};

// The reporter of "backup-progress" or "restore-progress".
ThrottledProgress throttled_progress(ThrottledProgress::Emit emit, std::string event);

}  // namespace backup_run
