#pragma once
// The reminder watcher.
#include "platform/window_shell.hpp"

namespace reminders {

// Starts the reminder watcher. Task reminders are not in this build yet, so no thread is started.
void start_reminder_watcher(window_shell::WindowShell& shell);

}  // namespace reminders
