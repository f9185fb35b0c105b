#pragma once
// The main window's visibility: hiding it instead of closing it, and bringing the application to the front.
#include "platform/window_shell.hpp"

namespace main_window {

inline constexpr const char* kLabel = "main";

// Hides the main window. Main thread.
void hide_main_window(window_shell::WindowShell& shell);

// Posts to the main thread: show the main window with the focus, and raise the floating icon again.
void bring_app_to_front(window_shell::WindowShell& shell);

}  // namespace main_window
