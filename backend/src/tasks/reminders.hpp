#pragma once
// The reminder watcher: one background thread that runs a tick shortly after start and then every 15 seconds.
// A tick fires the reminders that are due. Until the follow-up pass arrives, firing marks each due reminder fired
// and tells every window the new number of unhandled reminders ("tasks-unhandled").
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace reminders {

// The last error line's text, printed only when it changes.
extern std::mutex LAST_REMINDER_ERROR_MUTEX;
extern std::string LAST_REMINDER_ERROR;

// The computer's offset from UTC now, in minutes east.
std::optional<std::int64_t> local_offset_minutes();

// One tick; never throws.
void reminder_watch_tick(window_shell::WindowShell& shell);
void start_reminder_watcher(window_shell::WindowShell& shell);

}  // namespace reminders
