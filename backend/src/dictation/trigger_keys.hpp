#pragma once
// The dictation triggers: presses and releases of the dictation shortcut and the one-key trigger's listener.
// Dictation itself is not in this build yet, so a press or release only says so in the log.
#include "platform/window_shell.hpp"

namespace trigger_keys {

void on_trigger_pressed(window_shell::WindowShell& shell);
void on_trigger_released(window_shell::WindowShell& shell);
// The keyboard-modifier monitors through which the one-key trigger is seen.
void install_single_key_listener(window_shell::WindowShell& shell);

}  // namespace trigger_keys
