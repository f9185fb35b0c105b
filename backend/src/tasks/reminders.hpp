#pragma once
// The follow-up context and quiet hours, the voices as text, and the reminder watcher: one background thread that
// runs a tick shortly after start and then every 15 seconds. A tick fires the reminders the coach speaks about now
// (the follow-up pass) and tells the person: a notification, "task-reminder" per reminder, the new number of
// unhandled reminders ("tasks-unhandled"), and the floating icon's cards.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/day_signals.hpp"
#include "common/json.hpp"
#include "platform/window_shell.hpp"
#include "tasks/coach.hpp"
#include "tasks/reminders_pause.hpp"  // the pause, which the context carries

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
  // Follow-ups are paused while `paused_until` is a valid stamp later than `now` (same UTC form, so text order is
  // time order).
  bool paused() const;
};

// What the context builder reads of the parts above the task store; app/ binds the real ones at setup. Until
// then: no signals, no dictation, never full screen.
struct Hooks {
  // The assistant's signals for a local day (the task safety check's own are added by the builder).
  std::function<vx::DayFlags(std::int64_t day)> assistant_signals = [](std::int64_t) { return vx::DayFlags{}; };
  // A dictation is recording, or a cancelled one is still finishing.
  std::function<bool()> dictation_live = [] { return false; };
  // Whole seconds since 1970 of the last dictation start or save; 0 for none since the app started.
  std::function<std::int64_t()> last_dictation_at = [] { return std::int64_t(0); };
  // The frontmost window covers the main display; none when that cannot be told.
  std::function<std::optional<bool>()> full_screen = [] { return std::optional<bool>(); };
};
void install(Hooks hooks);

// The context of a command or pass: the clock now, the follow-up settings, the day's signals and, with
// `look_live`, what the person is doing right now. Throws the two sentences of Ctx::create.
Ctx reminder_ctx(std::int64_t offset, bool look_live);

// ---- Quiet hours: the profile values "quiet_start" and "quiet_end", both "HH:MM" or both off ----

struct QuietHours {
  std::optional<std::string> start, end;
  friend bool operator==(const QuietHours&, const QuietHours&) = default;
};
vx::ordered_json quiet_hours_to_json(const QuietHours& hours);
// Exactly "HH:MM" (00..23, 00..59) once surrounding white space is trimmed.
bool is_clock_text(std::string_view text);
// Both trimmed values when both are valid, else both none. Throws vx::Failure on a read error.
QuietHours quiet_hours(sqlite3* db);
// Both values are written in one transaction, or neither: two blanks clear them, one alone or an invalid one is
// refused with "Quiet hours need a start time and an end time, like 21:00 and 08:00.". Answers the stored pair.
QuietHours set_quiet_hours(sqlite3* db, const std::optional<std::string>& start, const std::optional<std::string>& end);
// Whether the local minute lies in the quiet hours: from start inclusive to end exclusive, past midnight when the
// start is later; never when they are equal or off.
bool in_quiet_hours(const QuietHours& hours, std::int64_t minute);

// ---- The follow-up voices as text ----

// Exact ids ("friend_90s" read as the 90s friend).
std::optional<coach::Character> character_of(std::string_view id);
std::string person_id(coach::Character character);
// Trimmed and lower-cased; the ids, then the words "playfully", "gently", "firmly", "hard", "just_remind_me".
std::optional<coach::Character> parse_person(std::string_view text);

// The last error line's text, printed only when it changes.
extern std::mutex LAST_REMINDER_ERROR_MUTEX;
extern std::string LAST_REMINDER_ERROR;

// A seed for the coach's line order: the clock in nanoseconds since 1970, 0 before it.
std::uint64_t clock_seed();

// The computer's offset from UTC now, in minutes east, as the C library reads TZ (every form of it); none when it
// cannot be read or lies beyond 16 hours.
std::optional<std::int64_t> local_offset_minutes();
// The same for work that has no page to send an offset (the watcher, the floating icon, the tray lines, the
// assistant): when none can be read, UTC, and the log says so once.
std::int64_t local_offset_or_utc();

// One tick: the due reminders, then the ended time slots. Never throws.
void reminder_watch_tick(window_shell::WindowShell& shell);
// The watcher's loop: a tick after the first pause of 10 seconds, then a tick after each pause of 15 seconds
// counted from the end of the last tick, for as long as `sleep` answers true (always, outside tests).
using WatchSleep = std::function<bool(std::chrono::seconds)>;
void run_reminder_watcher(window_shell::WindowShell& shell, const WatchSleep& sleep);
// Starts the loop on its own thread; throws "failed to spawn thread" when the system refuses one.
void start_reminder_watcher(window_shell::WindowShell& shell);

}  // namespace reminders
