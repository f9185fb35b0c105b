/*
 * Counts outstanding holds behind one mutex: each hold() adds one, destroying its guard takes one
 * away, and wait_until_free() sleeps until none are left.
 */
#include "assistant/assistant_lane.hpp"

#include "common/log.hpp"

namespace assistant_lane {

HoldGuard::~HoldGuard() { holds_->release(); }

std::unique_ptr<HoldGuard> Holds::hold() {
  std::lock_guard lock(mutex_);
  ++count_;
  return std::make_unique<HoldGuard>(*this);
}

unsigned Holds::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void Holds::wait_until_free() const {
  std::unique_lock lock(mutex_);
  free_.wait(lock, [this] { return count_ == 0; });
}

void Holds::release() {
  {
    std::lock_guard lock(mutex_);
    // Without the check, an unsigned zero would wrap to a huge count and waiters would not wake.
    if (count_ > 0) --count_;
  }
  free_.notify_all();
}

Holds& holds() {
  static Holds process_holds;
  return process_holds;
}

void start_context_monitor(window_shell::WindowShell&) {
  vx::log("assistant", "the assistant engine is not in this build yet: no context monitor runs");
}

}  // namespace assistant_lane
