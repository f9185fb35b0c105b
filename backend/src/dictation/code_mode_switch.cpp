#include "dictation/code_mode_switch.hpp"

#include <exception>
#include <thread>

#include "app/settings.hpp"
#include "common/log.hpp"
#include "platform/tray_records.hpp"

namespace code_mode_switch {

std::optional<std::string> set_code_mode(window_shell::WindowShell& shell, bool enabled) {
  if (auto error = settings::update([&](settings::AppSettings& record) { record.code_mode = enabled; })) return error;
  vx::log("code-mode", "{}", enabled ? "on" : "off");
  try {
    shell.emit("code-mode", enabled);
  } catch (const std::exception&) {
    // The switch is stored; a window that misses the event reads the state when it next asks.
  }
  if (auto item = tray_records::code_mode_menu().get()) {
    window_shell::MenuChange change;
    change.checked = enabled;
    shell.change_menu_item(*item, change);
  }
  return std::nullopt;
}

void toggle_from_menu(window_shell::WindowShell& shell) {
  std::thread([&shell] {
    if (auto error = set_code_mode(shell, !settings::load_settings().code_mode))
      vx::log("code-mode", "menu bar: {}", *error);
  }).detach();
}

}  // namespace code_mode_switch
