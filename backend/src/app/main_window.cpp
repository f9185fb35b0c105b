/*
 * Hides and raises the main window, leaving window calls to the main thread while the waiting
 * happens on a background thread. That thread posts its questions and the final hide back to the
 * main loop, so the shell must outlive it.
 */
#include "app/main_window.hpp"

#include <future>
#include <memory>
#include <thread>

#include "library/floating_icon.hpp"
#include "common/threads.hpp"

namespace main_window {
namespace {

using namespace std::chrono_literals;

// Asks the main thread whether the window is still in full screen; a loop that does not answer counts as no.
bool still_fullscreen(window_shell::WindowShell& shell) {
  // Shared with the posted call, which may still run and set the value after the wait below has
  // given up.
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  shell.post_main([&shell, answer] { answer->set_value(shell.window_fullscreen(kLabel)); });
  return future.wait_for(1s) == std::future_status::ready && future.get();
}

}  // namespace

void real_sleep(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

void hide_main_window(window_shell::WindowShell& shell, const Sleep& sleep) {
  if (!shell.window_fullscreen(kLabel)) {
    shell.hide_window(kLabel);
    return;
  }
  shell.set_window_fullscreen(kLabel, false);
  // The sleep function is copied, since this call returns while the thread still uses it.
  const bool started = vx::spawn_background("hide-main", [&shell, sleep] {
    for (int check = 0; check < 30; ++check) {
      sleep(100ms);
      if (vx::stopping() || !still_fullscreen(shell)) break;
    }
    if (vx::stopping()) return;
    sleep(700ms);
    shell.post_main([&shell] { shell.hide_window(kLabel); });
  });
  // Without a thread to wait, the window is hidden at once.
  if (!started) shell.hide_window(kLabel);
}

void bring_app_to_front(window_shell::WindowShell& shell) {
  shell.post_main([&shell] {
    if (shell.has_window(kLabel)) shell.show_window(kLabel, true);
    if (shell.has_window(floating_icon::kLabel)) floating_icon::elevate_overlay_window(shell);
  });
}

}  // namespace main_window
