#pragma once
// The application handle that every command body, hook and thread gets: the way to the window shell (windows,
// events, the main thread), the shared runtime and the data folder.
#include <filesystem>
#include <string>

#include "common/json.hpp"
#include "common/runtime.hpp"
#include "platform/window_shell.hpp"

namespace app_handle {

class AppHandle {
 public:
  AppHandle(window_shell::WindowShell& shell, vx::Runtime& runtime) : shell_(shell), runtime_(runtime) {}

  window_shell::WindowShell& shell() { return shell_; }
  vx::Runtime& runtime() { return runtime_; }
  std::filesystem::path data_dir() const;
  void emit(const std::string& event, const vx::ordered_json& payload) { shell_.emit(event, payload); }

 private:
  window_shell::WindowShell& shell_;
  vx::Runtime& runtime_;
};

}  // namespace app_handle
