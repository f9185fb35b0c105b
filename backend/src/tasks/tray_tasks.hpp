#pragma once
// The task lines of the menu-bar menu.
#include <array>
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace tray_tasks {

struct Lines {
  // A separator, "Add a task...", "Today's tasks" and "Nothing left today" (disabled).
  std::array<window_shell::MenuItem, 4> entries;
  static Lines build();
};

// Keeps the lines' identifiers and whether tasks are on, for the later refreshes.
struct Stash {
  std::array<std::string, 4> ids;
  bool enabled = false;
};
void remember(const Lines& lines, bool enabled);
std::optional<Stash> stash();

// Starts the refresh of the task lines. The task store is not in this build yet, so there is nothing to
// refresh and no thread is started.
void start(window_shell::WindowShell& shell);

}  // namespace tray_tasks
