#include "backup/base/backup_run_lock.hpp"

#include <array>

namespace backup_run {

std::atomic<std::uint8_t> RUNNING{0};
std::atomic<std::uint8_t> KIND{0};
std::atomic<std::uint8_t> CANCEL{0};

namespace {
constexpr std::array<std::string_view, 6> kKindNames = {"backup", "scheduled", "restore",
                                                        "vault",  "encrypt",   "compact"};
constexpr auto kQuiet = std::chrono::milliseconds(100);
}  // namespace

std::string_view job_kind_name(JobKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

std::optional<JobLock> JobLock::take(JobKind kind) {
  std::uint8_t idle = 0;
  if (!RUNNING.compare_exchange_strong(idle, 1)) return std::nullopt;
  CANCEL.store(0);
  KIND.store(static_cast<std::uint8_t>(kind) + 1);
  return JobLock();
}

JobLock& JobLock::operator=(JobLock&& other) noexcept {
  if (this != &other) {
    release();
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void JobLock::release() {
  if (!held_) return;
  held_ = false;
  KIND.store(0);
  RUNNING.store(0);
}

std::optional<JobKind> running_job() {
  if (RUNNING.load() == 0) return std::nullopt;
  std::uint8_t kind = KIND.load();
  if (kind < 1 || kind > kKindNames.size()) return std::nullopt;
  return static_cast<JobKind>(kind - 1);
}

bool held_by(JobKind kind) { return running_job() == kind; }

void request_cancel() { CANCEL.exchange(1); }

bool cancel_requested() { return CANCEL.load() != 0; }

ThrottledProgress::ThrottledProgress(Emit emit, std::string event)
    : emit_(std::move(emit)), event_(std::move(event)), last_(std::chrono::steady_clock::now() - std::chrono::seconds(1)) {}

void ThrottledProgress::operator()(backup_data::Progress progress) {
  auto now = std::chrono::steady_clock::now();
  if (progress.done < progress.total && now - last_ < kQuiet) return;
  last_ = now;
  try {
    emit_(event_, vx::json{{"done", progress.done}, {"total", progress.total}});
  } catch (...) {
    // a window that cannot be told is no reason to stop the job
  }
}

ThrottledProgress throttled_progress(ThrottledProgress::Emit emit, std::string event) {
  return ThrottledProgress(std::move(emit), std::move(event));
}

}  // namespace backup_run
