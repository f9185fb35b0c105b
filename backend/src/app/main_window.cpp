#include "app/main_window.hpp"

#include "library/floating_icon.hpp"

namespace main_window {

void hide_main_window(window_shell::WindowShell& shell) { shell.hide_window(kLabel); }

void bring_app_to_front(window_shell::WindowShell& shell) {
  shell.post_main([&shell] {
    if (shell.has_window(kLabel)) shell.show_window(kLabel, true);
    if (shell.has_window(floating_icon::kLabel)) floating_icon::elevate_overlay_window(shell);
  });
}

}  // namespace main_window
