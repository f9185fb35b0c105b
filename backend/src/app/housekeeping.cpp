/*
 * Runs the periodic chores on two rhythms: the keep-awake watchdog on each pass, and the Offline
 * Lock reminder and automatic update check behind an hourly gate. `housekeeping_pass` keeps one
 * `Housekeeping` per shell and gives it the real clocks. The monotonic clock paces the gate, while
 * Unix time is compared with the stamps kept in the settings.
 */
#include "app/housekeeping.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/keep_awake.hpp"
#include "app/updates.hpp"
#include "common/log.hpp"
#include "platform/system_notify.hpp"
#include "protection/offline_lock.hpp"
#include "settings/settings.hpp"
#include "common/threads.hpp"

namespace housekeeping {

namespace {

constexpr std::int64_t kHour = 3'600;
constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kReminderEvery = 30 * kDay;

}  // namespace

Housekeeping::Housekeeping(window_shell::WindowShell& shell, Clock clock, std::function<void()> start_automatic_check)
    : shell_(shell), clock_(std::move(clock)), start_automatic_check_(std::move(start_automatic_check)) {}

void Housekeeping::pass() {
  keep_awake::instance(shell_).watchdog();
  const std::int64_t now = clock_.monotonic_seconds();
  // `first_` is needed because the monotonic clock may start near zero: at a reading of 500, 500 -
  // 0 is under 3,600 and the first hourly work would be held back.
  if (!first_ && now - last_hourly_ < kHour) return;
  first_ = false;
  last_hourly_ = now;
  stale_lock_reminder();
  automatic_check_if_due();
}

// Once a month while Offline Lock keeps every check away, counted from the later of turning it on, the last
// "Not now" and the last reminder.
void Housekeeping::stale_lock_reminder() {
  if (!settings::file_reads()) return;  // the person's own next save is the one that hears of the file
  const std::int64_t now = clock_.unix_seconds();
  std::optional<std::uint64_t> days;
  // The decision and the stamp are made in one update, on the same record. `days` carries the
  // result out: it is emptied when no reminder is due. With the lock on since day 0 and "Not now"
  // on day 10, the 30 days run out on day 40, provided `stale_days` gives a count too.
  settings::update([&](settings::AppSettings& r) {
    days = offline_lock::stale_days(r.offline_lock, r.offline_lock_since, r.update_nudge_snoozed, now);
    if (!days || now - std::max({r.offline_lock_since, r.update_nudge_snoozed, r.update_nudge_notified}) < kReminderEvery) {
      days.reset();
      return;
    }
    r.update_nudge_notified = now;
  });
  if (!days) return;
  vx::log("update", "reminded that Offline Lock has been on for {} days", *days);
  system_notify::system_notify(shell_, fmt::format("Offline Lock has been on for {} days", *days),
                               "Nothing has left this computer, and no update check could run. Turn Offline Lock "
                               "off for a moment to check for updates.");
}

void Housekeeping::automatic_check_if_due() {
  const settings::AppSettings r = settings::load_settings();
  // This runs only at the hourly gate, so a check last made 23 hours 59 minutes ago waits for the
  // next hourly pass. The stamp is not written here; while it stays old, each hourly pass starts
  // another check.
  if (!r.auto_update_check || r.offline_lock || clock_.unix_seconds() - r.update_last_check < kDay) return;
  start_automatic_check_();
}

void housekeeping_pass(window_shell::WindowShell& shell) {
  static std::mutex mutex;
  static std::unique_ptr<Housekeeping> current;
  static window_shell::WindowShell* bound = nullptr;
  // Held for the whole pass, so two passes never overlap. A different shell gets a fresh
  // `Housekeeping`, whose first pass does the hourly work at once.
  std::lock_guard lock(mutex);
  if (!current || bound != &shell) {
    bound = &shell;
    Clock clock{[] {
                  return std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                      .count();
                },
                [] {
                  return std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                      .count();
                }};
    current = std::make_unique<Housekeeping>(shell, clock, [&shell] {
      // The worker keeps a reference to the shell, which must outlive it. A failed start is only
      // logged; the next hourly pass tries again if the check is still due.
      if (!vx::spawn_background("update-check", [&shell] {
            updates::check(updates::application_environment(shell), updates::source(), true);
          }))
        vx::log("update", "the automatic check could not start");
    });
  }
  current->pass();
}

}  // namespace housekeeping
