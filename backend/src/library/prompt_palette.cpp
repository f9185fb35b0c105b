#include "library/prompt_palette.hpp"

#include "common/log.hpp"

namespace prompt_palette {
namespace {

std::mutex state_mutex;
ShortcutState state;

std::string label_of(const std::string& choice) {
  if (choice == "alt+p") return "\u2325 P";
  if (choice == "alt+space") return "\u2325 Space";
  if (choice == "ctrl+space") return "\u2303 Space";
  if (choice == "ctrl+grave") return "\u2303 `";
  return "Off";
}

void set_state(ShortcutState value) {
  std::lock_guard lock(state_mutex);
  state = std::move(value);
}

}  // namespace

ShortcutRecord& palette_shortcut_key() {
  static ShortcutRecord record;
  return record;
}

ShortcutState palette_shortcut_state() {
  std::lock_guard lock(state_mutex);
  return state;
}

std::optional<window_shell::Shortcut> shortcut_of(const std::string& choice) {
  using namespace window_shell::modifiers;
  if (choice == "alt+p") return window_shell::make_shortcut(kAlt, 'p');
  if (choice == "alt+space") return window_shell::make_shortcut(kAlt, ' ');
  if (choice == "ctrl+space") return window_shell::make_shortcut(kControl, ' ');
  if (choice == "ctrl+grave") return window_shell::make_shortcut(kControl, '`');
  return std::nullopt;
}

bool apply_palette_hotkey(window_shell::WindowShell& shell, const std::string& choice) {
  std::optional<window_shell::Shortcut> previous;
  {
    auto& record = palette_shortcut_key();
    std::lock_guard lock(record.mutex);
    previous = std::exchange(record.shortcut, std::nullopt);
  }
  if (previous) shell.unregister_shortcut(*previous);
  auto shortcut = shortcut_of(choice);
  if (!shortcut) {
    set_state({"Off", false});
    return false;
  }
  if (auto refused = shell.register_shortcut(*shortcut)) {
    vx::log("palette", "the OS refused {}: {}", choice, *refused);
    set_state({label_of(choice), false});  // the shortcut bound before is gone: the screen must not show it
    return false;
  }
  {
    auto& record = palette_shortcut_key();
    std::lock_guard lock(record.mutex);
    record.shortcut = shortcut;
  }
  set_state({label_of(choice), true});
  vx::log("palette", "shortcut bound to {}", choice);
  return true;
}

void remember_palette_target() {
  vx::log("palette", "the application in front is not tracked in this build yet");
}

void show_prompt_palette_impl(window_shell::WindowShell& shell) {
  shell.post_main([&shell] {
    if (!shell.has_window(kLabel)) {
      vx::log("palette", "window '{}' not found", kLabel);
      return;
    }
    shell.show_window(kLabel, true);
    shell.emit("palette-shown", nullptr);
  });
}

void hide_prompt_palette_impl(window_shell::WindowShell& shell) { shell.hide_window(kLabel); }

void prepare_palette_window(window_shell::WindowShell&, const std::string&) {}

void elevate_palette_window(window_shell::WindowShell& shell, const std::string& label) {
  shell.show_window(label, true);
}

void reassert_palette_key(window_shell::WindowShell&, const std::string&, bool) {}

}  // namespace prompt_palette
