#include "tasks/tasks_announce.hpp"

#include "common/failure.hpp"
#include "library/floating_icon.hpp"
#include "settings/settings.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tray_tasks.hpp"

namespace tasks {

void announce_unhandled(window_shell::WindowShell& shell, sqlite3* db) {
  try {
    shell.emit("tasks-unhandled", {{"count", unhandled_count(db)}});
  } catch (const std::exception&) {
    // The count or the event failed: the change itself stands, so nothing is said.
  }
  tray_tasks::sync_soon(shell);
}

bool set_tasks_enabled(window_shell::WindowShell& shell, bool enabled) {
  if (auto error = settings::update([&](settings::AppSettings& s) { s.tasks_enabled = enabled; }))
    throw vx::Failure(*error);
  try {
    shell.emit("tasks-enabled", enabled);
  } catch (const std::exception&) {
  }
  floating_icon::apply_overlay_layout_with(shell, true);
  tray_tasks::sync_soon(shell);
  return enabled;
}

}  // namespace tasks
