#pragma once
// The prompt palette's window and its global shortcut.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window_shell.hpp"

namespace prompt_palette {

inline constexpr const char* kLabel = "prompt-palette";

// True while the palette is showing; a dictation then takes the palette as its target.
inline std::atomic<bool> PALETTE_VISIBLE{false};

// The palette shortcut in force: written only by `apply_palette_hotkey`, empty while none is registered.
struct ShortcutRecord {
  std::mutex mutex;
  std::optional<window_shell::Shortcut> shortcut;
};
ShortcutRecord& palette_shortcut_key();

struct ShortcutState {
  std::string label = "Off";
  bool registered = false;
};
ShortcutState palette_shortcut_state();

// The shortcut of a palette choice ("alt+p", "alt+space", "ctrl+space", "ctrl+grave"); none for any other.
std::optional<window_shell::Shortcut> shortcut_of(const std::string& choice);

// Unregisters the shortcut in force, then registers the choice's; true when one is now registered.
bool apply_palette_hotkey(window_shell::WindowShell& shell, const std::string& choice);

// Remembers which application should get the focus back when the palette closes. Main thread.
void remember_palette_target();
// Shows the palette (posted to the main thread).
void show_prompt_palette_impl(window_shell::WindowShell& shell);
// Hides the palette. Main thread.
void hide_prompt_palette_impl(window_shell::WindowShell& shell);

// The floating key panel shared with the quick-add window (least bodies until the palette's own land): its
// window settings, bringing it to the front with the keyboard, re-asserting the keyboard (with escalation to the
// window manager allowed or not), and what the hand-back on close needs.
inline std::atomic<std::int32_t> PALETTE_TARGET_PID{0};
inline std::atomic<bool> PALETTE_ESCALATED{false};
void prepare_palette_window(window_shell::WindowShell& shell, const std::string& label);
void elevate_palette_window(window_shell::WindowShell& shell, const std::string& label);
void reassert_palette_key(window_shell::WindowShell& shell, const std::string& label, bool may_escalate);

}  // namespace prompt_palette
