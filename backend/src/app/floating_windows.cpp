/*
 * Works out where the floating windows go and creates them hidden, all from one set of window
 * options. The icon's size comes from the stored scales, and its default place from the primary
 * monitor in logical points; a saved place, in physical pixels, then replaces it. The card window
 * and the palette start at that same default place. Their close handlers keep a reference to the
 * shell, which must outlive them.
 */
#include "app/floating_windows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "library/floating_icon.hpp"
#include "library/overlay_look.hpp"
#include "library/nudge_card.hpp"
#include "library/prompt_palette.hpp"

namespace floating_windows {
namespace {

constexpr double kIconHeightUnit = 126;
constexpr double kBottomGap = 6;

window_shell::WindowOptions floating(const std::string& label, const std::string& page, double width, double height,
                                     LogicalPoint at, bool shadow) {
  window_shell::WindowOptions o;
  o.label = label;
  o.page = page;
  o.title = "";
  o.size = {width, height};
  o.x = at.x;
  o.y = at.y;
  o.visible = false;
  o.resizable = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.focused = false;
  o.focusable = true;
  o.all_workspaces = true;
  o.shadow = shadow;
  o.taskbar = false;
  return o;
}

}  // namespace

double scale_rule(double stored) { return overlay_look::scale_rule(stored); }

double overlay_window_height(double overlay_scale, double overlay_tray_scale) {
  // The 1.0 is a floor: scales of 0.7 and 0.5 still give 126 points, while 2.0 and 0.7 give 252.
  return kIconHeightUnit * std::max({scale_rule(overlay_scale), scale_rule(overlay_tray_scale), 1.0});
}

LogicalPoint start_position(const std::optional<window_shell::Monitor>& monitor, double width, double height) {
  // A scale of zero or less would spoil the divisions below, so it is treated like a missing
  // monitor.
  if (!monitor || monitor->scale <= 0) return {600, 800};
  double logical_width = monitor->width / monitor->scale;
  double logical_height = monitor->height / monitor->scale;
  // A 2880 × 1800 monitor at scale 2 is 1440 × 900 points; a 300 × 126 window then starts at (570,
  // 768).
  return {(logical_width - width) / 2, logical_height - height - kBottomGap};
}

window_shell::Point saved_position(const std::optional<window_shell::Monitor>& monitor, double x, double y,
                                   double width, double height) {
  if (monitor) {
    double s = monitor->scale;
    // The position is physical but the window size logical, hence `width * s`: 200 points at scale
    // 1.5 on a 1920-pixel monitor allow x up to 1620. The inner `max` covers a window larger than
    // the monitor, as `clamp` needs an upper bound no lower than 0.
    x = std::clamp(x, 0.0, std::max(0.0, monitor->width - width * s));
    y = std::clamp(y, 0.0, std::max(0.0, monitor->height - height * s));
  }
  return {floating_icon::saturate(x), floating_icon::saturate(y)};
}

std::optional<std::string> create_floating_windows(window_shell::WindowShell& shell,
                                                   const setup::SettingsReader& settings,
                                                   const floating_icon::Sleep& poll_sleep) {
  auto first = settings();
  double width = floating_icon::overlay_window_width();
  double height = overlay_window_height(first.overlay_scale, first.overlay_tray_scale);
  LogicalPoint at = start_position(shell.primary_monitor(), width, height);

  if (auto error = shell.create_window(floating(floating_icon::kLabel, "index.html?overlay=1", width, height, at,
                                                false)))
    return error;
  floating_icon::elevate_overlay_window(shell);
  if (poll_sleep) floating_icon::install_overlay_hover_monitor(shell, poll_sleep);

  // The settings are read a second time, so the position is the one stored by now; the size still
  // comes from the first reading. Both coordinates must be present, or the default place stays.
  auto again = settings();
  if (again.overlay_x && again.overlay_y) {
    shell.set_window_position(floating_icon::kLabel, saved_position(shell.primary_monitor(), *again.overlay_x,
                                                                    *again.overlay_y, width, height));
  }

  if (auto error = shell.create_window(floating("note-popup", "index.html?notepopup=1", 368, 150, at, true)))
    return error;
  if (auto error = shell.create_window(floating(prompt_palette::kLabel, "index.html?palette=1", 680, 64, at, true)))
    return error;

  shell.set_window_event_handler("note-popup", [&shell](window_shell::WindowEvent& event) {
    if (event.kind != window_shell::WindowEvent::Kind::CloseRequested) return;
    // Without this the window would be destroyed, and later attempts to show it would find
    // nothing.
    event.prevent_close = true;
    shell.hide_window("note-popup");
    nudge_card::closed_by_system(shell);
  });
  shell.set_window_event_handler(prompt_palette::kLabel, [&shell](window_shell::WindowEvent& event) {
    if (event.kind != window_shell::WindowEvent::Kind::CloseRequested) return;
    event.prevent_close = true;
    prompt_palette::hide_prompt_palette_impl(shell);
  });
  return std::nullopt;
}

}  // namespace floating_windows
