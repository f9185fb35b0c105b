#pragma once
// The dictation triggers: the one key chosen in Settings (hold, quick tap, double tap for hands-free), the
// Super+Shift+D shortcut (hold, or a short press for hands-free) and the floating icon's click. They only flip
// cells of the dictation state, emit "dictation-start", "dictation-stop" and "dictation-hands-free", and start or
// stop the worker; times come from the dictation services' clock.
#include <cstdint>

#include "platform/window_shell.hpp"

namespace trigger_keys {

inline constexpr int kDebounceMs = 60;
inline constexpr int kHoldMs = 350;
inline constexpr int kDoubleTapMs = 450;
inline constexpr int kShortcutHoldMs = 400;

// Sets the shell's lone-key watch, which feeds `handle_key_event`.
void install_single_key_listener(window_shell::WindowShell& shell);
// A press or release of any key; only the one-key trigger's code counts.
void handle_key_event(window_shell::WindowShell& shell, std::uint32_t key_code, bool down);

void on_trigger_pressed(window_shell::WindowShell& shell);
void on_trigger_released(window_shell::WindowShell& shell);
void toggle_dictation_click(window_shell::WindowShell& shell);

}  // namespace trigger_keys
