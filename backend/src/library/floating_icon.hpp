#pragma once
// The floating icon window ("overlay"): its width, its floating-panel settings and the drift check that puts it
// back above other windows when its level has dropped.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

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

// What the task screens ask of the floating icon (least bodies until the icon's progress, layout and tasks page
// land): today's progress with the next open task, the layout again, and the tasks page brought forward.
struct NextTask {
  std::string title;
  std::optional<std::string> time;  // 12-hour clock text such as "3:30 PM"
};
struct IconProgress {
  std::int64_t done = 0, total = 0;
  std::optional<NextTask> next;
};
IconProgress icon_progress_at(sqlite3* tasks, const std::string& day, std::int64_t minute);
void apply_overlay_layout_with(window_shell::WindowShell& shell, bool save);
void open_tasks_page(window_shell::WindowShell& shell);

}  // namespace floating_icon
