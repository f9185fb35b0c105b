#pragma once
// Keep awake: a power hold that keeps the computer (and, as chosen, the screen) awake for a while or until the
// person turns it off. One holder per process under one mutex; a call that finds it taken answers "busy" instead
// of waiting, so a stuck power service can never freeze the menu or a window. A new hold is opened before the
// old one is closed, so the computer is never left unheld between two periods. The watchdog (every housekeeping
// pass) ends a period at its end, warns five minutes before, and ends it on a low battery, but never while a
// dictation is being recorded.
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "platform/power.hpp"
#include "platform/window_shell.hpp"

namespace keep_awake {

inline constexpr std::uint64_t kMaxMinutes = 10'080;  // seven days, extensions included

// 0 → "Until I turn it off", 1 → "1 minute", 2-59 → "N minutes", 60 → "1 hour", whole hours → "N hours",
// anything else → "Hh Mm".
std::string keep_awake_duration_label(long long minutes);
// The short form: "{n}m" under an hour, "{h}h" for whole hours, else "{h}h {m}m".
std::string short_duration(std::uint64_t minutes);

struct KeepAwakeStatus {
  bool active = false;
  std::optional<std::uint64_t> remaining_secs;  // seconds left, rounded up; none without an end or when off
  bool display_on = true;
  std::string label = "Keep awake";
  std::string short_label = "Keep awake";
  std::optional<std::string> badge;

  friend bool operator==(const KeepAwakeStatus&, const KeepAwakeStatus&) = default;
};
vx::ordered_json to_json(const KeepAwakeStatus& status);

// What keep awake reaches around it; the application binds the real ones, tests their own.
struct Environment {
  std::function<std::int64_t()> now_ms;  // a monotonic clock
  std::function<power::PowerService&()> power;
  std::function<bool()> recording;  // a dictation is being recorded
  std::function<void(const KeepAwakeStatus&)> broadcast;
  std::function<void(const std::string& title, const std::string& body)> notify;
};

class KeepAwake {
 public:
  explicit KeepAwake(Environment environment);
  ~KeepAwake();

  // Each throws vx::Failure with one sentence; success answers the new status.
  KeepAwakeStatus set(std::uint64_t minutes);
  KeepAwakeStatus extend(std::uint64_t minutes);
  KeepAwakeStatus set_display_on(bool on);
  // Never fails: a locked state is logged and left as it is.
  KeepAwakeStatus clear();
  KeepAwakeStatus status();
  // One pass of the watchdog.
  void watchdog();

 private:
  // Opens a new hold for `minutes` (0: no end) with the screen setting, then lets the old one go.
  void start_locked(std::uint64_t minutes, bool display_on);
  void end_locked();
  std::uint64_t minutes_left_locked() const;

  Environment env_;
  std::mutex mutex_;  // changes; never waited for by a caller
  std::unique_ptr<power::Hold> hold_;
  // Read by `status` without the mutex, so an answer never waits for a change in progress.
  std::atomic<bool> active_{false};
  std::atomic<std::int64_t> end_ms_{kNoEnd};
  bool ending_soon_told_ = false;
  std::string last_label_;
  static constexpr std::int64_t kNoEnd = INT64_MIN;
};

// The application's holder, bound to the shell's power service, its events, menus and notifications.
KeepAwake& instance(window_shell::WindowShell& shell);

// Sends "keep-awake" with the status to every window and brings the menu-bar submenu in line.
void keep_awake_broadcast(window_shell::WindowShell& shell, const KeepAwakeStatus& status);

}  // namespace keep_awake
