#pragma once
// Input devices: the capture devices by name, the `input_device` setting (a name, or blank to follow the system
// default) resolved afresh at every capture start, and the menu-bar menu's "Microphone" submenu.
//
// The submenu names its device entries by position ("mic:device:N") in the list it was built from, which is kept
// with it; so a device called "missing", or one whose name begins with "mic:", is chosen by its whole name.
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "platform/audio_capture.hpp"
#include "platform/window_shell.hpp"

namespace input_devices {

struct Entry {
  std::string name;
  bool is_default = false;
};

// The devices that can capture, in the host's order; empty when the list cannot be read.
std::vector<Entry> input_devices(window_shell::WindowShell& shell);
// The device the settings choose now; none only when nothing matches and there is no system default.
std::optional<audio_capture::Device> resolve_input_device(window_shell::WindowShell& shell);

vx::json list_input_devices(window_shell::WindowShell& shell);
// {"chosen", "active", "connected"}.
vx::json get_input_device(window_shell::WindowShell& shell);
// Saves the name unchanged, then emits "input-device" and rebuilds the submenu; the save's sentence on failure.
std::optional<std::string> set_input_device(window_shell::WindowShell& shell, const std::string& name);

// Rebuilds the submenu (nothing before the menu exists). Menus are changed on the main thread only.
void update_tray_input_device(window_shell::WindowShell& shell);
// A chosen submenu entry: "mic:" follows the system default, "mic:device:N" the N-th device of the list the
// submenu showed, "mic:missing" nothing. The choice is saved on a thread of its own.
void choose_from_tray(window_shell::WindowShell& shell, const std::string& id);

// The housekeeping pass: rebuilds the submenu on its first pass and whenever the device names change.
class DeviceWatch {
 public:
  void pass(window_shell::WindowShell& shell);

 private:
  std::optional<std::vector<std::string>> previous_;
};

// Microphone access: nothing to ask for here, so the answer is logged as given.
void request_microphone();
// Opens the desktop's sound settings when one is installed; otherwise says so in the log.
void open_microphone_settings();

}  // namespace input_devices
