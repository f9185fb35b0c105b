/*
 * Holds the computer awake through a power hold and reports the remaining time to windows, menu
 * and notifications. Changes take the mutex by `try_lock`, go through `start_locked` or
 * `end_locked`, and then broadcast the new status; `status` reads only the atomics and the
 * settings, so it may be called with or without the mutex. The watchdog uses the same path to end
 * a period and to refresh the label as time passes. Broadcasts and notifications run with the
 * mutex held, so their handlers must not call a changing method on the same thread.
 */
#include "app/keep_awake.hpp"

#include <chrono>

#include <fmt/format.h>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "dictation/dictation_services.hpp"
#include "platform/system_notify.hpp"
#include "platform/tray_records.hpp"
#include "settings/settings.hpp"

namespace keep_awake {

namespace {

constexpr const char* kBusy = "keep awake is busy; try again";
constexpr const char* kTooLong = "Keep awake can run for at most 7 days at a time.";
constexpr std::int64_t kEndingSoonMs = 300'000;

std::uint64_t ceil_div(std::int64_t value, std::int64_t unit) {
  // Rounds up, so 61,000 ms in units of 60,000 gives 2. Zero and negative values give 0, which
  // keeps an overdue end from wrapping into a huge unsigned number.
  return value <= 0 ? 0 : static_cast<std::uint64_t>((value + unit - 1) / unit);
}

settings::AppSettings current_settings() { return settings::load_settings(); }

}  // namespace

std::string keep_awake_duration_label(long long minutes) {
  if (minutes == 0) return "Until I turn it off";
  if (minutes == 1) return "1 minute";
  if (minutes >= 2 && minutes <= 59) return fmt::format("{} minutes", minutes);
  if (minutes == 60) return "1 hour";
  // Zero minutes has been answered above, so only whole hours past the first arrive here: 120
  // gives "2 hours", 90 falls through to "1h 30m".
  if (minutes > 60 && minutes % 60 == 0) return fmt::format("{} hours", minutes / 60);
  return fmt::format("{}h {}m", minutes / 60, minutes % 60);
}

std::string short_duration(std::uint64_t minutes) {
  if (minutes < 60) return fmt::format("{}m", minutes);
  if (minutes % 60 == 0) return fmt::format("{}h", minutes / 60);
  return fmt::format("{}h {}m", minutes / 60, minutes % 60);
}

vx::ordered_json to_json(const KeepAwakeStatus& status) {
  vx::ordered_json out;
  out["active"] = status.active;
  // The key is written even without a value, so readers find the same set of keys in each status.
  out["remaining_secs"] = status.remaining_secs ? vx::ordered_json(*status.remaining_secs) : vx::ordered_json();
  out["display_on"] = status.display_on;
  out["label"] = status.label;
  out["short_label"] = status.short_label;
  out["badge"] = status.badge ? vx::ordered_json(*status.badge) : vx::ordered_json();
  return out;
}

KeepAwake::KeepAwake(Environment environment) : env_(std::move(environment)) {}
KeepAwake::~KeepAwake() = default;

KeepAwakeStatus KeepAwake::status() {
  KeepAwakeStatus status;
  status.display_on = current_settings().keep_awake_display_on;
  if (!active_.load()) return status;
  status.active = true;
  const std::int64_t end = end_ms_.load();
  if (end == kNoEnd) {
    status.label = "Keeping awake until you turn it off";
    status.short_label = "Awake until you turn it off";
    return status;
  }
  const std::int64_t left_ms = end - env_.now_ms();
  // At least one minute is shown, since a period can outlast its end while a dictation is
  // recorded. The seconds can then be 0 while the label still says "1 minute left".
  const std::uint64_t minutes = std::max<std::uint64_t>(1, ceil_div(left_ms, 60'000));
  status.remaining_secs = ceil_div(left_ms, 1000);
  status.label = "Keeping awake, " + keep_awake_duration_label(static_cast<long long>(minutes)) + " left";
  status.short_label = "Awake, " + short_duration(minutes) + " left";
  // The badge has room for one unit, so hours are rounded up: 59 minutes gives "59m", 61 gives
  // "2h" while the short label says "1h 1m".
  status.badge = minutes < 60 ? fmt::format("{}m", minutes) : fmt::format("{}h", ceil_div(minutes, 60));
  return status;
}

std::uint64_t KeepAwake::minutes_left_locked() const {
  const std::int64_t end = end_ms_.load();
  // 0 has the meaning `start_locked` gives it, no end, so a restart keeps an endless period
  // endless. A period with an end answers at least 1 and so cannot turn endless by running out.
  if (end == kNoEnd) return 0;
  return std::max<std::uint64_t>(1, ceil_div(end - env_.now_ms(), 60'000));
}

void KeepAwake::start_locked(std::uint64_t minutes, bool display_on) {
  power::Acquired acquired = env_.power().hold(display_on);
  // A refused hold ends the running period as well. Windows are told only if one was running, and
  // the caller gets the reason as a `vx::Failure`.
  if (!acquired.hold) {
    vx::log("keep-awake", "could not hold: {}", acquired.reason);
    const bool was_active = active_.load();
    end_locked();
    if (was_active) env_.broadcast(status());
    throw vx::Failure(fmt::format("Keep awake could not start: {}.", acquired.reason));
  }
  // The new hold is in force before the old one goes.
  std::unique_ptr<power::Hold> old = std::move(hold_);
  hold_ = std::move(acquired.hold);
  // The end is stored before `active_` is set, so a `status` call that sees a period just switched
  // on also finds its end.
  end_ms_ = minutes == 0 ? kNoEnd : env_.now_ms() + static_cast<std::int64_t>(minutes) * 60'000;
  active_ = true;
  // A restarted or extended period earns its own warning.
  ending_soon_told_ = false;
  old.reset();
}

void KeepAwake::end_locked() {
  active_ = false;
  end_ms_ = kNoEnd;
  hold_.reset();
}

namespace {

// The first time keep awake is ever switched on, a notification says what it does.
void explain_once(const Environment& env) {
  bool first = false;
  // Reading the flag and setting it happen in the same update, so the notification follows only
  // the update that found it unset.
  settings::update([&](settings::AppSettings& record) {
    first = !record.keep_awake_explained;
    record.keep_awake_explained = true;
  });
  if (first)
    env.notify("Keep awake is on",
               "Voxmere keeps this computer from sleeping until the time runs out. Turn it off from the tray "
               "icon whenever you like.");
}

}  // namespace

KeepAwakeStatus KeepAwake::set(std::uint64_t minutes) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) throw vx::Failure(kBusy);
  // Checked before the hold is touched, so a refused length leaves the running period as it was.
  if (minutes > kMaxMinutes) throw vx::Failure(kTooLong);
  const settings::AppSettings record = current_settings();
  start_locked(minutes, record.keep_awake_display_on);
  // The chosen length becomes the stored default, but only after the hold has started, and it is
  // written only when it differs. `extend` leaves the default alone.
  if (record.keep_awake_default_minutes != minutes)
    settings::update([&](settings::AppSettings& r) { r.keep_awake_default_minutes = minutes; });
  explain_once(env_);
  KeepAwakeStatus now = status();
  last_label_ = now.label;
  env_.broadcast(now);
  return now;
}

KeepAwakeStatus KeepAwake::extend(std::uint64_t minutes) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) throw vx::Failure(kBusy);
  const bool running = active_.load();
  if (running && end_ms_.load() == kNoEnd) return status();  // no end to move
  // The limit applies to the sum: with 10,050 minutes left, 30 more reach 10,080 and pass, while
  // 31 are refused. The time left is rounded up to whole minutes, so 90 seconds count as 2
  // minutes. When nothing is running, this starts a new period of `minutes`.
  const std::uint64_t total = running ? minutes_left_locked() + minutes : minutes;
  if (total > kMaxMinutes) throw vx::Failure(kTooLong);
  start_locked(total, current_settings().keep_awake_display_on);
  if (!running) explain_once(env_);
  KeepAwakeStatus now = status();
  last_label_ = now.label;
  env_.broadcast(now);
  return now;
}

KeepAwakeStatus KeepAwake::set_display_on(bool on) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) throw vx::Failure(kBusy);
  if (auto error = settings::update([&](settings::AppSettings& r) { r.keep_awake_display_on = on; }))
    throw vx::Failure(*error);
  // The screen choice belongs to the hold, so a running period has to be reopened for the time it
  // has left. When off, saving the setting is enough.
  if (active_.load()) {
    start_locked(minutes_left_locked(), on);
    KeepAwakeStatus now = status();
    last_label_ = now.label;
    env_.broadcast(now);
    return now;
  }
  return status();
}

KeepAwakeStatus KeepAwake::clear() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) {
    vx::log("keep-awake", "could not release: state is locked");
    return status();
  }
  end_locked();
  KeepAwakeStatus now = status();
  last_label_ = now.label;
  env_.broadcast(now);
  return now;
}

void KeepAwake::watchdog() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock || !active_.load()) return;
  const bool recording = env_.recording && env_.recording();
  const std::int64_t end = end_ms_.load();
  // A recording postpones the end: the period closes on the first pass after recording stops.
  if (!recording && end != kNoEnd && end - env_.now_ms() <= 0) {
    vx::log("keep-awake", "the period has ended");
    end_locked();
  } else if (end != kNoEnd && end - env_.now_ms() <= kEndingSoonMs && !ending_soon_told_) {
    ending_soon_told_ = true;
    env_.notify("Keep awake ends in 5 minutes", "Choose Add another hour in the tray icon's menu to keep going.");
  }
  // Asked again because the branch above may just have ended the period.
  if (active_.load() && !recording) {
    const std::uint8_t floor = current_settings().keep_awake_battery_floor;
    // A floor of 0 switches the battery check off, and the power service is then not read.
    // Otherwise the hold ends only on a known reading, off mains power, at or below the floor:
    // with a floor of 20, 20% ends it and 21% does not.
    const power::Reading battery = floor > 0 ? env_.power().read() : power::Reading{};
    if (floor > 0 && battery.known && !battery.on_ac && battery.percent <= floor) {
      vx::log("keep-awake", "battery at {}% on battery power: turned off", battery.percent);
      end_locked();
      env_.notify("Keep awake turned off",
                  fmt::format("The battery is at {}%, so the computer may sleep again to save it.", battery.percent));
    }
  }
  KeepAwakeStatus now = status();
  // Passes come more often than the label changes, so comparing labels keeps broadcasts to about
  // one a minute. An end reached above changes the label too and is sent from here.
  if (now.label != last_label_) {
    last_label_ = now.label;
    env_.broadcast(now);
  }
}

void keep_awake_broadcast(window_shell::WindowShell& shell, const KeepAwakeStatus& status) {
  shell.emit("keep-awake", to_json(status));
  auto menu = tray_records::keep_awake_menu().get();
  if (!menu) return;
  // Menu and status are captured by value because a posted change may run after this function has
  // returned; the shell is captured by reference and must still exist then.
  auto change = [&shell, menu = *menu, status] {
    shell.change_menu_item(menu.submenu, {.text = status.active ? status.label : "Keep awake"});
    shell.change_menu_item(menu.off, {.enabled = status.active});
    // Offered only for a period with an end, as `extend` leaves an endless one unchanged.
    shell.change_menu_item(menu.extend, {.enabled = status.active && status.remaining_secs.has_value()});
  };
  if (shell.on_main_thread()) {
    change();
  } else {
    shell.post_main(change);
  }
}

KeepAwake& instance(window_shell::WindowShell& shell) {
  static std::mutex mutex;
  static window_shell::WindowShell* bound = nullptr;
  static std::unique_ptr<KeepAwake> holder;
  std::lock_guard lock(mutex);
  if (bound != &shell || !holder) {
    // The old holder, with any hold it has, goes before a new one is bound to the other shell.
    // References returned earlier end with it, so callers should ask for the instance each time.
    holder.reset();
    bound = &shell;
    Environment env;
    // A steady clock, so changing the computer's time neither shortens nor lengthens a period.
    env.now_ms = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
    env.power = [&shell]() -> power::PowerService& { return shell.power(); };
    env.recording = [&shell] { return dictation_services::of(shell).state->recording->load(); };
    env.broadcast = [&shell](const KeepAwakeStatus& status) { keep_awake_broadcast(shell, status); };
    env.notify = [&shell](const std::string& title, const std::string& body) {
      system_notify::system_notify(shell, title, body);
    };
    holder = std::make_unique<KeepAwake>(std::move(env));
  }
  return *holder;
}

}  // namespace keep_awake
