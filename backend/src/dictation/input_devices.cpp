#include "dictation/input_devices.hpp"

#include "platform/tray_records.hpp"

namespace input_devices {

void update_tray_input_device(window_shell::WindowShell& shell) {
  auto submenu = tray_records::input_device_menu().get();
  if (!submenu) return;
  window_shell::MenuItem follow;
  follow.kind = window_shell::MenuItem::Kind::Check;
  follow.id = "mic:";
  follow.text = "Follow the system default";
  follow.checked = true;
  shell.replace_submenu(*submenu, {follow});
}

}  // namespace input_devices
