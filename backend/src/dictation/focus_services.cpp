#include "dictation/focus_services.hpp"

#include <unistd.h>

#include "common/log.hpp"
#include "dictation/ax_text.hpp"
#include "platform/window_stack.hpp"

namespace focus_services {

void open_accessibility_settings(window_shell::WindowShell& shell) {
  vx::log("permissions", "accessibility prompt requested");
  shell.post_main([] {
    vx::log("permissions", "accessibility prompt result: trusted={}", ax_text::accessibility_trusted(true));
    vx::log("permissions", "this desktop has no Accessibility settings pane: nothing was opened");
  });
}

std::optional<bool> full_screen_app_in_front() {
  auto stack = window_stack::window_stack();
  auto display = stack->main_display();
  auto windows = stack->windows();
  if (!display || !windows) return std::nullopt;
  const std::int32_t self = getpid();
  for (const auto& w : *windows) {
    if (!w.normal || w.pid == self || !w.bounds) continue;
    const auto& b = *w.bounds;
    return b.x <= display->x && b.y <= display->y && b.x + b.width >= display->x + display->width &&
           b.y + b.height >= display->y + display->height;
  }
  return false;
}

std::optional<std::int32_t> frontmost_app_pid() { return ax_text::frontmost_pid(); }

std::optional<std::int32_t> frontmost_window_owner_pid() {
  auto windows = window_stack::window_stack()->windows();
  if (!windows) return std::nullopt;
  for (const auto& w : *windows)
    if (w.normal && w.pid) return w.pid;
  return std::nullopt;
}

bool activate_app_pid(std::int32_t pid) { return window_stack::window_stack()->activate(pid); }

}  // namespace focus_services
