#pragma once
// Turning code mode on or off: the setting, the "code-mode" event and the menu-bar check mark move together.
// Kept apart from code_mode itself, which is pure text work (and fuzzed on its own).
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace code_mode_switch {

// Saves `code_mode`, logs, emits "code-mode" and sets the menu's check mark. Answers the save's error text, in
// which case nothing else happens.
std::optional<std::string> set_code_mode(window_shell::WindowShell& shell, bool enabled);

// The menu-bar entry: flips the stored value inside the settings lock, on a short-lived thread; a failure is
// only logged.
void toggle_from_menu(window_shell::WindowShell& shell);

}  // namespace code_mode_switch
