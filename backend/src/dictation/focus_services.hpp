#pragma once
// Small services around the application in front, for the windows of this application that take the keyboard
// for a moment (they note who was in front and hand the front back), the floating icon's full-screen check and
// the permission row's request.
#include <cstdint>
#include <optional>

#include "platform/window_shell.hpp"

namespace focus_services {

// Logs the request and, on the main thread, the trust; this desktop has no Accessibility pane to open.
void open_accessibility_settings(window_shell::WindowShell& shell);

// Whether another application's normal window in front covers the whole main display; none when the windows
// cannot be read.
std::optional<bool> full_screen_app_in_front();

std::optional<std::int32_t> frontmost_app_pid();
// The owner of the front-most normal window (this process's own windows included).
std::optional<std::int32_t> frontmost_window_owner_pid();
// Whether the request to bring that application's window to the front was sent.
bool activate_app_pid(std::int32_t pid);

}  // namespace focus_services
