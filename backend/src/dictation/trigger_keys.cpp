/*
 * Turns the one-key trigger, the shortcut and the icon click into starts and stops of a dictation.
 * On the one-key path a quick release arms the quick_tap flag, which either a second press or the
 * timer then takes. The shortcut keeps its own held flag and press time, so the two paths do not
 * mix their durations. All paths share the recording flag, and a start is refused when
 * blocked_by_agreement says so.
 */
#include "dictation/trigger_keys.hpp"

#include <chrono>
#include <system_error>

#include "common/log.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/dictation_worker.hpp"
#include "dictation/shortcut_choice.hpp"

namespace trigger_keys {
namespace {

using dictation_services::Dictation;
using dictation_state::Instant;

std::int64_t whole_ms(Instant from, Instant to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The quick-tap timer: a stop unless a second press came within the double-tap window.
void start_quick_tap_timer(window_shell::WindowShell& shell, Dictation& dictation) {
  auto state = dictation.state;
  auto clock = dictation.clock;
  try {
    dictation.spawn([&shell, state, clock] {
      clock.pause(std::chrono::milliseconds(kDoubleTapMs));
      // exchange lets only one side take the tap: if a second press has already cleared the flag,
      // the timer does nothing.
      if (state->quick_tap->exchange(false)) dictation_worker::stop_dictation(shell, "single tap canceled");
    });
  } catch (const std::system_error& e) {
    // Without the timer a tap could never end by itself: it ends now.
    vx::log("hotkey", "the quick-tap timer could not start ({}); stopping", e.what());
    if (state->quick_tap->exchange(false)) dictation_worker::stop_dictation(shell, "single tap canceled");
  }
}

void key_down(window_shell::WindowShell& shell, Dictation& dictation) {
  auto& state = *dictation.state;
  const Instant now = dictation.clock.now();
  // Only an accepted press moves the stored time: with presses at 0, 40 and 70 ms, the second is
  // dropped and the third passes, being 70 ms after the first.
  bool debounced = state.last_key_down_at->with([&](std::optional<Instant>& last) {
    if (last && whole_ms(*last, now) < kDebounceMs) return true;
    last = now;
    return false;
  });
  if (debounced) return;
  // This comes before the recording check, because the first tap's recording is still running and
  // the second press would otherwise stop it.
  if (state.quick_tap->exchange(false)) {
    vx::log("hotkey", "double tap \u2192 hands-free (press once to stop)");
    state.hands_free->store(true);
    shell.emit("dictation-hands-free", nullptr);
    return;
  }
  if (state.recording->load()) {
    dictation_worker::stop_dictation(shell, "press while recording");
    return;
  }
  if (dictation_services::services().blocked_by_agreement(shell)) return;
  vx::log("hotkey", "key down \u2192 start");
  state.hands_free->store(false);
  state.single_key_pressed_at->set(now);
  shell.emit("dictation-start", nullptr);
  dictation_worker::start_recording(shell);
}

void key_up(window_shell::WindowShell& shell, Dictation& dictation) {
  auto& state = *dictation.state;
  // Taken even when the release is then ignored, so a press time serves one release only; the
  // second release of a double tap finds none.
  std::optional<Instant> pressed = state.single_key_pressed_at->take();
  if (state.hands_free->load() || !state.recording->load() || !pressed) return;
  const std::int64_t held = whole_ms(*pressed, dictation.clock.now());
  if (held >= kHoldMs) {
    dictation_worker::stop_dictation(shell, "hold released after " + std::to_string(held) + "ms");
    return;
  }
  vx::log("hotkey", "quick tap ({}ms) \u2014 {}ms to double-tap for hands-free", held, kDoubleTapMs);
  // Set before the timer starts, since both the timer and its fallback stop the dictation only if
  // they find the flag set. A 120 ms tap lands here, a 350 ms one does not.
  state.quick_tap->store(true);
  start_quick_tap_timer(shell, dictation);
}

}  // namespace

void install_single_key_listener(window_shell::WindowShell& shell) {
  if (auto refused = shell.set_lone_key_watch(
          [&shell](std::uint32_t code, bool down) { handle_key_event(shell, code, down); })) {
    vx::log("hotkey", "the single-key listener could not be installed: {}", *refused);
    return;
  }
  vx::log("hotkey", "single-key listener installed");
}

void handle_key_event(window_shell::WindowShell& shell, std::uint32_t key_code, bool down) {
  auto trigger = shortcut_choice::single_key_trigger();
  // Other keys return before the log line, so only the trigger's own code is written.
  if (!trigger || trigger->key_code != key_code) return;
  vx::log("hotkey-raw", "keyCode={} down={} keysym={}", key_code, down, trigger->keysym);
  Dictation& dictation = dictation_services::of(shell);
  if (down) {
    key_down(shell, dictation);
  } else {
    key_up(shell, dictation);
  }
}

void on_trigger_pressed(window_shell::WindowShell& shell) {
  Dictation& dictation = dictation_services::of(shell);
  auto& state = *dictation.state;
  // A repeated press without a release in between is ignored.
  if (state.shortcut_held->exchange(true)) return;
  if (state.recording->load()) {
    vx::log("hotkey", "tap \u2192 stop");
    state.recording->store(false);
    shell.emit("dictation-stop", nullptr);
    // Cleared so that the release ending this press finds no time and does nothing more.
    state.shortcut_pressed_at->set(std::nullopt);
    return;
  }
  if (dictation_services::services().blocked_by_agreement(shell)) return;
  vx::log("hotkey", "press \u2192 start (live)");
  state.shortcut_pressed_at->set(dictation.clock.now());
  shell.emit("dictation-start", nullptr);
  dictation_worker::start_recording(shell);
}

void on_trigger_released(window_shell::WindowShell& shell) {
  Dictation& dictation = dictation_services::of(shell);
  auto& state = *dictation.state;
  state.shortcut_held->store(false);
  std::optional<Instant> pressed = state.shortcut_pressed_at->take();
  if (!pressed) return;
  const std::int64_t held = whole_ms(*pressed, dictation.clock.now());
  vx::log("hotkey", "release after {}ms", held);
  // Held for 900 ms, the dictation stops on release; held for 250 ms, it goes on hands-free and a
  // later press stops it.
  if (held >= kShortcutHoldMs) {
    if (state.recording->load()) {
      vx::log("hotkey", "hold \u2192 stop on release");
      state.recording->store(false);
      shell.emit("dictation-stop", nullptr);
    }
  } else if (state.recording->load()) {
    shell.emit("dictation-hands-free", nullptr);
  }
}

void toggle_dictation_click(window_shell::WindowShell& shell) {
  Dictation& dictation = dictation_services::of(shell);
  auto& state = *dictation.state;
  if (state.recording->load()) {
    vx::log("overlay", "click: stop recording");
    state.recording->store(false);
    shell.emit("dictation-stop", nullptr);
    return;
  }
  if (dictation_services::services().blocked_by_agreement(shell)) return;
  vx::log("overlay", "click: start recording (live)");
  // A click has no release to time, so hands-free is announced together with the start.
  shell.emit("dictation-start", nullptr);
  shell.emit("dictation-hands-free", nullptr);
  dictation_worker::start_recording(shell);
}

}  // namespace trigger_keys
