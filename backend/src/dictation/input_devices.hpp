#pragma once
// Input devices as the menu-bar menu lists them.
#include "platform/window_shell.hpp"

namespace input_devices {

// Fills the "Microphone" submenu (its identifier is in tray_records::input_device_menu); nothing while that
// record is empty. The device list is not in this build yet, so the submenu holds the system default alone.
void update_tray_input_device(window_shell::WindowShell& shell);

}  // namespace input_devices
