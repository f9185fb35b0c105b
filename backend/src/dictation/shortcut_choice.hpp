#pragma once
// The person's choice of dictation key: its label for the screens and the menu-bar tooltip, the one-key
// trigger it records, and the process-wide record of the shortcut in force (`active_shortcut`).
#include <cstdint>
#include <optional>
#include <string>

namespace shortcut_choice {

// "fn" → "Fn", "cmd+shift+d" → "⌘ ⇧ D", "right_cmd" → "Right ⌘", "right_option" → "Right ⌥", "right_shift" →
// "Right ⇧"; any other text unchanged.
std::string mac_hotkey_label(const std::string& choice);

struct ActiveShortcut {
  std::string label;
  bool registered = false;
};
void set_active_shortcut(ActiveShortcut value);
ActiveShortcut active_shortcut();

// The one-key trigger: a key code with its modifier flag.
struct SingleKey {
  int key_code = 0;
  std::uint64_t flag = 0;
  bool operator==(const SingleKey&) const = default;
};
std::optional<SingleKey> single_key_trigger();

// Records the one-key trigger of the choice (none for any other choice) and relabels `active_shortcut`. It
// registers no global shortcut.
void apply_hotkey_choice(const std::string& choice);

}  // namespace shortcut_choice
