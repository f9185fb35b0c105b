#pragma once
// The three small windows that float above other applications: the floating icon ("overlay"), the card window
// ("note-popup") and the prompt palette ("prompt-palette"). Created once at start-up, hidden, and never
// destroyed: a close request on the card window or the palette becomes a hide.
#include <optional>
#include <string>

#include "app/setup.hpp"
#include "library/floating_icon.hpp"
#include "platform/window_shell.hpp"

namespace floating_windows {

// A stored icon scale: not finite → 0.7, else clamped to 0.5-2.0 and rounded to two decimals.
double scale_rule(double stored);
// 126 × the largest of the two scales and 1.0, in logical points.
double overlay_window_height(double overlay_scale, double overlay_tray_scale);

struct LogicalPoint {
  double x = 0, y = 0;
  bool operator==(const LogicalPoint&) const = default;
};
// Centred horizontally, 6 points above the bottom of the primary monitor; (600, 800) without one.
LogicalPoint start_position(const std::optional<window_shell::Monitor>& monitor, double width, double height);
// A saved physical position kept on the primary monitor (unchanged without one), saturated to 32-bit integers.
window_shell::Point saved_position(const std::optional<window_shell::Monitor>& monitor, double x, double y,
                                   double width, double height);

// Creates the three windows in order and starts the icon's pointer poll (its steps paced by `poll_sleep`;
// none starts no poll);
// answers the shell's error when one cannot be created.
std::optional<std::string> create_floating_windows(window_shell::WindowShell& shell,
                                                   const setup::SettingsReader& settings,
                                                   const floating_icon::Sleep& poll_sleep);

}  // namespace floating_windows
