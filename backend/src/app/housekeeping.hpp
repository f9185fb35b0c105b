#pragma once
// The housekeeping pass, run every 15 seconds by setup's loop: the keep-awake watchdog on every pass; on the first
// pass and then once an hour, the reminder that Offline Lock has kept update checks away for a month, and the
// daily automatic update check (on a worker of its own, so a slow server never holds the loop).
#include <cstdint>
#include <functional>

#include "platform/window_shell.hpp"

namespace housekeeping {

struct Clock {
  std::function<std::int64_t()> monotonic_seconds;
  std::function<std::int64_t()> unix_seconds;
};

class Housekeeping {
 public:
  Housekeeping(window_shell::WindowShell& shell, Clock clock, std::function<void()> start_automatic_check);
  void pass();

 private:
  void stale_lock_reminder();
  void automatic_check_if_due();

  window_shell::WindowShell& shell_;
  Clock clock_;
  std::function<void()> start_automatic_check_;
  std::int64_t last_hourly_ = 0;
  bool first_ = true;
};

// The application's pass: the real clocks and the update check on a detached worker.
void housekeeping_pass(window_shell::WindowShell& shell);

}  // namespace housekeeping
