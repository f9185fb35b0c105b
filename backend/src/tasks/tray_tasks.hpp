#pragma once
// The task lines of the menu-bar menu: a separator, "Add a task...", "Today's tasks" and a disabled line that names
// today's next task. The four items stay in the menu just above its last two; while tasks are switched off they
// are hidden. A refresh runs 3 s after start, then every 60 s, and 300 ms after a burst of task changes.
#include <array>
#include <atomic>
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace tray_tasks {

struct Lines {
  std::array<window_shell::MenuItem, 4> entries;
  static Lines build();
};

struct Stash {
  const window_shell::WindowShell* menu = nullptr;  // the shell whose menu-bar menu holds the lines
  std::array<std::string, 4> ids;
};
// Keeps the menu and the lines' identifiers (for one menu the first call wins) and whether the lines are shown
// in the menu now. Refreshes asked of another shell do nothing.
void remember(const window_shell::WindowShell& menu, const Lines& lines, bool shown);
std::optional<Stash> stash();
// The four items are shown in the menu.
bool shown();

// The refresh thread: 3 s, then a refresh every 60 s.
void start(window_shell::WindowShell& shell);
// A refresh 300 ms from now; calls within that time share it.
void sync_soon(window_shell::WindowShell& shell);
// One refresh on the calling thread.
void sync(window_shell::WindowShell& shell);

struct NextTask {
  std::string title;
  std::optional<std::string> time;  // 12-hour clock text such as "3:30 PM"
};
// "Next: Call the bank, 3:30 PM", or "Nothing left today".
std::string next_line(const std::optional<NextTask>& next, bool hour24);
// Whether the locale writes the time of day on a 24-hour clock.
bool hour24();

}  // namespace tray_tasks
