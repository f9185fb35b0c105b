#pragma once
// The floating icon window ("overlay"): its width, its floating-panel settings and the drift check that puts it
// back above other windows when its level has dropped.
#include "platform/window_shell.hpp"

namespace floating_icon {

inline constexpr const char* kLabel = "overlay";
inline constexpr int kOverlayLevel = 101;

// The window's width in logical points for the two icon scales (already clamped and rounded). The action
// buttons are not in this build yet, so the tray holds the microphone button alone.
double overlay_window_width(double scale, double tray_scale);

// Gives the window its floating-panel settings (level 101, every workspace) and puts it in front without taking
// the focus, which shows it. Main thread only.
void elevate_overlay_window(window_shell::WindowShell& shell);

// The pointer poll of the floating icon (hover, click-through, click-away closing).
void install_overlay_hover_monitor(window_shell::WindowShell& shell);

// One drift check, on the main thread: reads the window's level and visibility (logged on the first check) and
// restores level 101 when the level is below it. Visibility alone never causes a restore.
void overlay_drift_check(window_shell::WindowShell& shell, bool first);

}  // namespace floating_icon
