#pragma once
// Scheduled backups: one step of the scheduler, which setup's thread runs every minute. A due backup that the
// state and the computer allow runs as a scheduled job on the calling thread, holding the long-job lock; every
// refusal and every scheduled job ends with "backup-state-changed".
#include <cstdint>
#include <functional>
#include <string>

namespace window_shell {
class WindowShell;
}

namespace backup_run {

void backup_scheduler_tick(window_shell::WindowShell& shell, const std::string& version);

// The scheduler's clock in Unix seconds; tests set their own.
extern std::function<std::int64_t()> SCHEDULER_CLOCK;

}  // namespace backup_run
