#include "dictation/code_mode_switch.hpp"

#include <exception>
#include <functional>
#include <thread>

#include "settings/settings.hpp"
#include "common/log.hpp"
#include "platform/tray_records.hpp"
#include "common/threads.hpp"

namespace code_mode_switch {
namespace {

// One change: `choose` sees the stored switch inside the settings lock and answers the new one, so that two
// flips made at the same moment are both kept.
std::optional<std::string> apply(window_shell::WindowShell& shell, const std::function<bool(bool stored)>& choose) {
  bool enabled = false;
  auto error = settings::update([&](settings::AppSettings& record) {
    enabled = choose(record.code_mode);
    record.code_mode = enabled;
  });
  if (error) return error;
  vx::log("code-mode", "{}", enabled ? "on" : "off");
  try {
    shell.emit("code-mode", enabled);
  } catch (const std::exception&) {
    // The switch is stored; a window that misses the event reads the state when it next asks.
  }
  tray_records::set_check_mark(shell, tray_records::code_mode_menu(), enabled);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> set_code_mode(window_shell::WindowShell& shell, bool enabled) {
  return apply(shell, [enabled](bool) { return enabled; });
}

void toggle_from_menu(window_shell::WindowShell& shell) {
  vx::spawn_background("code-mode", [&shell] {
    if (auto error = apply(shell, [](bool stored) { return !stored; })) vx::log("code-mode", "tray menu: {}", *error);
  });
}

}  // namespace code_mode_switch
