#pragma once
// The reminder watcher: one background thread that runs a tick shortly after start and then every 15 seconds.
// A tick fires the reminders that are due. Until the follow-up pass arrives, firing marks each due reminder fired
// and tells every window the new number of unhandled reminders ("tasks-unhandled").
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_shell.hpp"

namespace reminders {

// One snapshot of "now" for a command or a pass: the UTC clock reading, the local offset and the local day and
// minute, with the follow-up settings and the day's live signals at their defaults. Callers that need more fill
// it themselves.
struct Ctx {
  std::string now;                // "YYYY-MM-DD HH:MM:SS", UTC
  std::int64_t now_min = 0;       // minutes since 1970-01-01 00:00 UTC
  std::int64_t offset_min = 0;    // local = UTC + offset
  std::int64_t day = 0;           // local day number
  std::int64_t minute = 0;        // local minute of the day, 0..1439
  std::string main_person, paused_until;
  bool tasks_enabled = true, remind_at_task_time = false, end_checkin_default = true;
  bool stress = false, personal = false, crisis = false;
  bool dictation_live = false, full_screen = false;
  std::optional<std::uint32_t> since_dictation_secs;

  // Throws vx::Failure "The computer's clock reading was not understood." for a stamp that is not one (checked
  // first), "The computer's time zone was not understood." for an offset beyond 960 minutes either way.
  static Ctx create(std::string_view now, std::int64_t offset);
};

// ---- Quiet hours: the profile values "quiet_start" and "quiet_end", both "HH:MM" or both off ----

struct QuietHours {
  std::optional<std::string> start, end;
  friend bool operator==(const QuietHours&, const QuietHours&) = default;
};
// Both trimmed values when both are valid, else both none. Throws vx::Failure on a read error.
QuietHours quiet_hours(sqlite3* db);
// Whether the local minute lies in the quiet hours: from start inclusive to end exclusive, past midnight when the
// start is later; never when they are equal or off.
bool in_quiet_hours(const QuietHours& hours, std::int64_t minute);

// The last error line's text, printed only when it changes.
extern std::mutex LAST_REMINDER_ERROR_MUTEX;
extern std::string LAST_REMINDER_ERROR;

// The computer's offset from UTC now, in minutes east.
std::optional<std::int64_t> local_offset_minutes();

// One tick; never throws.
void reminder_watch_tick(window_shell::WindowShell& shell);
void start_reminder_watcher(window_shell::WindowShell& shell);

}  // namespace reminders
