#pragma once
// The one handler of every global-shortcut event, and the loop that re-raises the floating icon.
//
// Two records decide what an event means: the palette shortcut (prompt_palette::palette_shortcut_key) and the
// dictation shortcut (`active_shortcut_key`, written only by setup). The palette is matched first, so a
// shortcut in both records only ever opens the palette.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/window_shell.hpp"

namespace shortcut_handler {

struct Record {
  std::mutex mutex;
  std::optional<window_shell::Shortcut> shortcut;
};
Record& active_shortcut_key();

// Super+Shift+D: the dictation shortcut, registered whatever key the person chose.
window_shell::Shortcut dictation_shortcut();

// Called by the shell on the main thread for every press and release of a registered shortcut.
void on_global_shortcut(window_shell::WindowShell& shell, const window_shell::Shortcut& shortcut,
                        window_shell::ShortcutState state);

// Sleeps for the given time; answers false to end the loop (the real one never does).
using Sleep = std::function<bool(std::chrono::milliseconds)>;
bool real_sleep(std::chrono::milliseconds pause);

// Thread body: 3 s after the start, then every 5 s, posts the floating icon's drift check to the main thread
// (the first one marked `first`). Plain sleeps between posts, not a fixed-rate timer.
void overlay_drift_loop(window_shell::WindowShell& shell, const Sleep& sleep = real_sleep);

}  // namespace shortcut_handler
