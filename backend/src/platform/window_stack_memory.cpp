/*
 * Keeps the process-wide window stack and an in-memory one that answers with whatever its setters
 * last stored. Every MemoryWindowStack method holds the one mutex for its whole body and hands out
 * copies, so a test may rearrange the state while other threads read it. Among the overridden
 * queries only activate() changes state.
 */
#include "platform/window_stack.hpp"
#include "platform/installed.hpp"

namespace window_stack {
namespace {
platform_installed::Installed<WindowStack>& installed() {
  static platform_installed::Installed<WindowStack> service(make_x11_window_stack);
  return service;
}
}  // namespace

std::shared_ptr<WindowStack> window_stack() { return installed().get(); }
void set_window_stack(std::shared_ptr<WindowStack> replacement) { installed().set(std::move(replacement)); }

std::optional<std::vector<Window>> MemoryWindowStack::windows() {
  std::lock_guard lock(mutex_);
  return windows_;
}
std::optional<std::int32_t> MemoryWindowStack::active_pid() {
  std::lock_guard lock(mutex_);
  return active_;
}
std::optional<Rect> MemoryWindowStack::main_display() {
  std::lock_guard lock(mutex_);
  return display_;
}
bool MemoryWindowStack::activate(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  // Recorded ahead of the checks, so activations() also lists repeated requests and those answered
  // false.
  activations_.push_back(pid);
  if (!windows_) return false;
  for (const auto& w : *windows_) {
    if (w.pid == pid) {
      // With windows of pids 7 and 9, activate(9) makes active_pid() answer 9, while activate(5)
      // leaves it as it was.
      active_ = pid;
      return true;
    }
  }
  return false;
}
void MemoryWindowStack::set_windows(std::optional<std::vector<Window>> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}
void MemoryWindowStack::set_active(std::optional<std::int32_t> pid) {
  std::lock_guard lock(mutex_);
  active_ = pid;
}
void MemoryWindowStack::set_display(std::optional<Rect> display) {
  std::lock_guard lock(mutex_);
  display_ = display;
}
std::optional<WindowClass> MemoryWindowStack::focused_class() {
  std::lock_guard lock(mutex_);
  return focused_class_;
}
void MemoryWindowStack::set_focused_class(std::optional<WindowClass> focused) {
  std::lock_guard lock(mutex_);
  focused_class_ = std::move(focused);
}
std::vector<std::int32_t> MemoryWindowStack::activations() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

}  // namespace window_stack
