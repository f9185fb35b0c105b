#include "tasks/tasks_announce.hpp"

#include "tasks/tasks_reminders.hpp"

namespace tasks {

void announce_unhandled(window_shell::WindowShell& shell, sqlite3* db) {
  try {
    shell.emit("tasks-unhandled", {{"count", unhandled_count(db)}});
  } catch (const std::exception&) {
    // The count or the event failed: the change itself stands, so nothing is said.
  }
}

}  // namespace tasks
