#include "dictation/trigger_keys.hpp"

#include "common/log.hpp"

namespace trigger_keys {

void on_trigger_pressed(window_shell::WindowShell&) {
  vx::log("hotkey", "press: dictation is not in this build yet");
}

void on_trigger_released(window_shell::WindowShell&) {
  vx::log("hotkey", "release: dictation is not in this build yet");
}

void install_single_key_listener(window_shell::WindowShell&) {
  vx::log("hotkey", "the one-key trigger listener is not in this build yet");
}

}  // namespace trigger_keys
