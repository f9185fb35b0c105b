#pragma once
// The announcement after any change to tasks or reminders, and the tasks switch.
#include <sqlite3.h>

#include <cstdint>

#include "platform/window_shell.hpp"

namespace tasks {

// Counts on the caller's connection and emits "tasks-unhandled" {"count": n}, then asks the menu-bar task lines
// to refresh; never fails.
void announce_unhandled(window_shell::WindowShell& shell, sqlite3* db);
// The same announcement with a count already known (the watcher's, after a pass); never fails.
void announce_count(window_shell::WindowShell& shell, std::int64_t count);

// Stores the switch, emits "tasks-enabled", lays the floating icon out again (its place saved) and refreshes the
// menu-bar task lines. Throws vx::Failure with the settings writer's text, and then does nothing else.
bool set_tasks_enabled(window_shell::WindowShell& shell, bool enabled);

}  // namespace tasks
