/*
 * Passes changes to tasks and to the tasks switch on to the windows and the menu bar: an event
 * goes out through the shell, and a tray refresh is requested afterwards whether or not that event
 * could be sent.
 */
#include "tasks/tasks_announce.hpp"

#include <optional>

#include "common/failure.hpp"
#include "library/floating_icon.hpp"
#include "settings/settings.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tray_tasks.hpp"

namespace tasks {

void announce_unhandled(window_shell::WindowShell& shell, sqlite3* db) {
  std::optional<std::int64_t> count;
  try {
    count = unhandled_count(db);
  } catch (const std::exception&) {
    // The change itself stands, so nothing is said; the menu lines still refresh.
  }
  // Without a count no event is sent, so listeners keep their last number instead of a false zero.
  if (count) return announce_count(shell, *count);
  tray_tasks::sync_soon(shell);
}

void announce_count(window_shell::WindowShell& shell, std::int64_t count) {
  try {
    shell.emit("tasks-unhandled", {{"count", count}});
  } catch (const std::exception&) {
    // A failed delivery is dropped.
  }
  tray_tasks::sync_soon(shell);
}

bool set_tasks_enabled(window_shell::WindowShell& shell, bool enabled) {
  if (auto error = settings::update([&](settings::AppSettings& s) { s.tasks_enabled = enabled; }))
    throw vx::Failure(*error);
  // The setting is already stored, so a failed emit must not keep the icon and menu lines from
  // following it.
  try {
    shell.emit("tasks-enabled", enabled);
  } catch (const std::exception&) {
  }
  floating_icon::apply_overlay_layout_with(shell, true);
  tray_tasks::sync_soon(shell);
  return enabled;
}

}  // namespace tasks
