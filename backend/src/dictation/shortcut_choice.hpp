#pragma once
// The person's choice of dictation key (the `hotkey` setting): its label for the screens and the menu-bar
// tooltip, the one-key trigger it records, and the process-wide record of the shortcut in force
// (`active_shortcut`). Super+Shift+D stays registered whatever is chosen.
//
// The one-key choices name keys by their X key symbol: "fn" XF86WakeUp, "right_cmd" Super_R, "right_option"
// Alt_R, "right_shift" Shift_R; the key code comes from the keyboard map when the choice is applied.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/process_runner.hpp"
#include "platform/window_shell.hpp"

namespace shortcut_choice {

// The label in the words of a PC keyboard: "fn" → "Fn", "cmd+shift+d" → "Super+Shift+D", "right_cmd" →
// "Right Super", "right_option" → "Right Alt", "right_shift" → "Right Shift"; any other text unchanged.
std::string mac_hotkey_label(const std::string& choice);
// The five choices, in the order the screens list them.
bool is_choice(const std::string& choice);
// The key symbol a one-key choice watches; none for the others.
std::optional<std::string> keysym_of(const std::string& choice);
// "Voxmere: hold LABEL to dictate", or "Voxmere" for an empty label.
std::string tray_tooltip(const std::string& shortcut_label);

struct ActiveShortcut {
  std::string label;
  bool registered = false;
};
void set_active_shortcut(ActiveShortcut value);
ActiveShortcut active_shortcut();

// The one-key trigger: the key code to watch and its key symbol.
struct SingleKey {
  std::uint32_t key_code = 0;
  std::string keysym;
  bool operator==(const SingleKey&) const = default;
};
std::optional<SingleKey> single_key_trigger();

// Records the one-key trigger of the choice (none for any other choice, or when the keyboard has no such key:
// then the active shortcut is marked not registered) and relabels `active_shortcut`. It registers no global
// shortcut.
void apply_hotkey_choice(window_shell::WindowShell& shell, const std::string& choice);

// The command bodies.
std::string get_hotkey();
// "Unknown hotkey 'ID'." for an id that is not one of the five, or the settings' failure; nothing changes then.
std::optional<std::string> set_hotkey(window_shell::WindowShell& shell, const std::string& choice);
// What the system does on the Fn key: "nothing", "input_source", "emoji", "dictation" or "default".
std::string fn_key_action(process_runner::ProcessRunner& runner);

}  // namespace shortcut_choice
