#pragma once
// Tells every window how many fired reminders still wait for an answer, after any change to tasks or reminders.
#include <sqlite3.h>

#include "platform/window_shell.hpp"

namespace tasks {

// Counts on the caller's connection and emits "tasks-unhandled" {"count": n}; never fails.
void announce_unhandled(window_shell::WindowShell& shell, sqlite3* db);

}  // namespace tasks
