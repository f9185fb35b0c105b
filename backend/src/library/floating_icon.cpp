#include "library/floating_icon.hpp"

#include <algorithm>

#include "common/log.hpp"

namespace floating_icon {

double overlay_window_width(double scale, double tray_scale) {
  const int buttons = 1;
  double m = std::max({1.0, scale, tray_scale});
  double tray = std::max((38.0 * buttons + 2.0 * (buttons - 1) + 8.0) * tray_scale, 140.0 * tray_scale);
  return std::max(96.0 * m, 12.0 * m + tray);
}

void elevate_overlay_window(window_shell::WindowShell& shell) {
  if (!shell.has_window(kLabel)) {
    vx::log("overlay", "cannot elevate: no window '{}'", kLabel);
    return;
  }
  shell.set_window_level(kLabel, kOverlayLevel);
  shell.set_all_workspaces(kLabel, true);
  shell.show_window(kLabel, false);
  vx::log("overlay", "elevated: level={}, visible={}", shell.window_level(kLabel).value_or(0),
          shell.window_visible(kLabel));
}

void install_overlay_hover_monitor(window_shell::WindowShell&) {
  vx::log("overlay", "the pointer poll of the floating icon is not in this build yet");
}

void overlay_drift_check(window_shell::WindowShell& shell, bool first) {
  auto level = shell.window_level(kLabel);
  if (!level) return;
  if (first) vx::log("overlay", "3s drift-check: level={}, visible={}", *level, shell.window_visible(kLabel));
  if (*level < kOverlayLevel) {
    vx::log("overlay", "level drifted to {}; restoring {}", *level, kOverlayLevel);
    elevate_overlay_window(shell);
  }
}

IconProgress icon_progress_at(sqlite3*, const std::string&, std::int64_t) {
  // The icon's progress ring is not in this build yet: no next task is known.
  return {};
}

void apply_overlay_layout_with(window_shell::WindowShell&, bool) {
  // The icon's layout from the settings is not in this build yet; the window keeps its size and place.
}

void open_tasks_page(window_shell::WindowShell& shell) { shell.emit("navigate", "tasks"); }

}  // namespace floating_icon
