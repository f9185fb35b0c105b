#include "tasks/reminders.hpp"

#include "common/log.hpp"

namespace reminders {

void start_reminder_watcher(window_shell::WindowShell&) {
  vx::log("reminders", "task reminders are not in this build yet: no watcher runs");
}

}  // namespace reminders
