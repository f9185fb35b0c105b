#pragma once
// The "Ask the Assistant..." entry of the menu-bar menu, kept in step with `assistant_enabled`. The entry is always
// in the menu that start-up builds; showing and hiding it is the insert and the remove, so it can never appear
// twice. Menus change on the main thread only.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace tray_assistant {

struct Stash {
  std::string id;
  bool enabled = false;
};
// Keeps the entry's id (the first call wins) and whether it is shown.
void remember(const std::string& entry_id, bool enabled);
std::optional<Stash> stash();

extern std::atomic<bool> SHOWN;    // the entry is in the menu now
extern std::atomic<bool> WAITING;  // a delayed sync is scheduled and has not started
extern std::mutex BUSY;            // one sync changes the menu at a time

// Shows or hides the entry to match the setting; nothing before `remember`.
void sync(window_shell::WindowShell& shell);
// One sync 200 ms from now, unless one is already scheduled.
void sync_soon(window_shell::WindowShell& shell);

}  // namespace tray_assistant
