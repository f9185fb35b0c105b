#pragma once
// The menu-bar menu's entries that other subsystems change later (Keep awake, Code Mode, Microphone, Offline
// Lock), held by identifier. Each record is set once: the first value stays and a later store is discarded.
#include <mutex>
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace tray_records {

template <typename T>
class SetOnce {
 public:
  // True when this call stored the value.
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

struct KeepAwakeMenu {
  std::string submenu, off, extend;  // the "Keep awake" submenu, "Turn it off", "Add another hour"
};

SetOnce<KeepAwakeMenu>& keep_awake_menu();
SetOnce<std::string>& code_mode_menu();
SetOnce<std::string>& input_device_menu();
SetOnce<std::string>& offline_lock_menu();

// Sets the check mark of a recorded entry (nothing before the menu is built). Menus are only touched on the main
// thread: called from any other thread, the change is posted there.
void set_check_mark(window_shell::WindowShell& shell, const SetOnce<std::string>& record, bool checked);

}  // namespace tray_records
