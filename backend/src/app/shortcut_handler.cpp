/*
 * Compares each shortcut event with the palette's record and then the dictation record, and passes
 * it to whichever matches; a separate loop posts the floating icon's check to the main thread.
 */
#include "app/shortcut_handler.hpp"

#include <thread>

#include "common/log.hpp"
#include "dictation/trigger_keys.hpp"
#include "library/floating_icon.hpp"
#include "library/prompt_palette.hpp"
#include "common/threads.hpp"

namespace shortcut_handler {
namespace {

// A template because the palette's record comes from another module. An empty record matches
// nothing. The lock is released on return, so the action that follows may take it again.
template <typename R>
bool matches(R& record, const window_shell::Shortcut& shortcut) {
  std::lock_guard lock(record.mutex);
  return record.shortcut && *record.shortcut == shortcut;
}

}  // namespace

Record& active_shortcut_key() {
  static Record record;
  return record;
}

window_shell::Shortcut dictation_shortcut() {
  using namespace window_shell::modifiers;
  return window_shell::make_shortcut(kSuper | kShift, 'd');
}

void on_global_shortcut(window_shell::WindowShell& shell, const window_shell::Shortcut& shortcut,
                        window_shell::ShortcutState state) {
  if (matches(prompt_palette::palette_shortcut_key(), shortcut)) {
    // The palette's release does nothing, yet it still returns, so it can't end a dictation.
    if (state == window_shell::ShortcutState::Pressed) prompt_palette::open_prompt_palette(shell);
    return;
  }
  if (!matches(active_shortcut_key(), shortcut)) return;
  vx::log("hotkey", "event {}", window_shell::state_name(state));
  if (state == window_shell::ShortcutState::Released) {
    trigger_keys::on_trigger_released(shell);
  } else {
    trigger_keys::on_trigger_pressed(shell);
  }
}

bool real_sleep(std::chrono::milliseconds pause) { return vx::sleep_unless_stopping(pause); }

void overlay_drift_loop(window_shell::WindowShell& shell, const Sleep& sleep) {
  using std::chrono::seconds;
  if (!sleep(seconds(3))) return;
  // The posted task keeps a reference to the shell, which must outlive it. Checks are posted about
  // 3, 8 and 13 seconds in.
  shell.post_main([&shell] { floating_icon::overlay_drift_check(shell, true); });
  while (sleep(seconds(5))) shell.post_main([&shell] { floating_icon::overlay_drift_check(shell, false); });
}

}  // namespace shortcut_handler
