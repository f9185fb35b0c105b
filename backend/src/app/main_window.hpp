#pragma once
// The main window's visibility: hiding it instead of closing it, and bringing the application to the front.
#include <chrono>
#include <functional>

#include "platform/window_shell.hpp"

namespace main_window {

inline constexpr const char* kLabel = "main";

// Sleeps for the given time (tests pass a clock of their own).
using Sleep = std::function<void(std::chrono::milliseconds)>;
void real_sleep(std::chrono::milliseconds pause);

// Hides the main window. Main thread. A window in full screen first leaves it: a short-lived thread checks
// every 100 ms, at most 30 times, until it has left (or the check fails), waits 700 ms more and hides it.
void hide_main_window(window_shell::WindowShell& shell, const Sleep& sleep = real_sleep);

// Posts to the main thread: show the main window with the focus, and raise the floating icon again.
void bring_app_to_front(window_shell::WindowShell& shell);

}  // namespace main_window
