#include "tasks/reminders.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/time_zone.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "settings/settings.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_services.hpp"
#include "common/utf8.hpp"

namespace reminders {

Ctx Ctx::create(std::string_view now, std::int64_t offset) {
  const std::int64_t now_min = tasks::check_now(now);
  if (offset > 960 || offset < -960) throw vx::Failure("The computer's time zone was not understood.");
  Ctx ctx;
  ctx.now = std::string(now);
  ctx.now_min = now_min;
  ctx.offset_min = offset;
  ctx.day = vx::floor_div(now_min + offset, 1440);
  ctx.minute = now_min + offset - ctx.day * 1440;
  return ctx;
}

std::mutex LAST_REMINDER_ERROR_MUTEX;
std::string LAST_REMINDER_ERROR;

namespace {

void report(const std::string& error) {
  std::lock_guard lock(LAST_REMINDER_ERROR_MUTEX);
  if (error == LAST_REMINDER_ERROR) return;
  vx::log("reminders", "a pass could not finish: {}", error);
  LAST_REMINDER_ERROR = error;
}

// Marks the due reminders fired and announces the new count.
void fire_due(window_shell::WindowShell& shell) {
  auto db = tasks::open_tasks_db();
  const std::string now = retention::now_utc();
  const auto due = tasks::due_reminders(db.get(), now);
  if (due.empty()) return;
  std::vector<std::int64_t> ids;
  for (const auto& reminder : due) ids.push_back(reminder.id);
  tasks::mark_fired(db.get(), ids, now);
  tasks::announce_unhandled(shell, db.get());
}

}  // namespace

std::optional<std::int64_t> local_offset_minutes() { return time_zone::offset_now(); }

void reminder_watch_tick(window_shell::WindowShell& shell) {
  if (!settings::load_settings().tasks_enabled) return;
  const std::filesystem::path folder = data_folder::data_dir();
  if (folder.empty()) return;
  std::error_code missing;
  if (!std::filesystem::exists(folder / tasks::kFileName, missing)) return;  // a tick never creates the file
  if (!local_offset_minutes()) return;
  try {
    fire_due(shell);
  } catch (const std::exception& error) {
    report(error.what());
  }
}

void start_reminder_watcher(window_shell::WindowShell& shell) {
  std::thread([&shell] {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    for (;;) {
      // A failure inside a tick is logged and the watcher goes on, instead of ending the process.
      try {
        reminder_watch_tick(shell);
      } catch (const std::exception& error) {
        vx::log("reminders", "a tick failed: {}", error.what());
      } catch (...) {
        vx::log("reminders", "a tick failed");
      }
      std::this_thread::sleep_for(std::chrono::seconds(15));
    }
  }).detach();
}

QuietHours quiet_hours(sqlite3* db) {
  auto clock_of = [&](const char* key) -> std::optional<std::string> {
    const auto stored = tasks::get_profile(db, key);
    if (!stored) return std::nullopt;
    const std::string_view text = utf8::trim_white_space(*stored);
    if (!tasks::minute_of_day(text)) return std::nullopt;
    return std::string(text);
  };
  QuietHours hours{clock_of("quiet_start"), clock_of("quiet_end")};
  if (!hours.start || !hours.end) return {};
  return hours;
}

bool in_quiet_hours(const QuietHours& hours, std::int64_t minute) {
  if (!hours.start || !hours.end) return false;
  const std::int64_t start = *tasks::minute_of_day(*hours.start), end = *tasks::minute_of_day(*hours.end);
  if (start < end) return start <= minute && minute < end;
  if (start > end) return minute >= start || minute < end;
  return false;
}

}  // namespace reminders
