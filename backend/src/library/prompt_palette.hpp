#pragma once
// The prompt palette: the floating search box in the window "prompt-palette" that puts a chosen prompt into the
// application the person was typing in, its global shortcut, and using a prompt.
//
// Every piece of window work (show, hide, height, the keyboard re-asserts, handing the front back) is a step
// posted to the main thread, so the steps run in the order posted and callers never wait for them. Opening
// remembers the application in front (its process and its front window), shows the palette and asks for the
// keyboard; a short thread asks again after 90 ms and, 300 ms later, escalates by asking the window manager to
// activate the palette. On X11 a window that takes the keyboard also takes the active window from the target,
// so the hide step hands the front back whenever the palette held the keyboard, and always after an escalation.
// The front goes back only to the remembered window, while it still exists and still belongs to that process.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "dictation/ax_text.hpp"
#include "platform/window_shell.hpp"

namespace prompt_palette {

inline constexpr const char* kLabel = "prompt-palette";
inline constexpr double kWidth = 680;
inline constexpr double kMinHeight = 64;
inline constexpr double kMaxHeight = 430;
inline constexpr int kPaletteLevel = 101;

// The palette is showing: a dictation then takes the palette as its target, and cards wait.
inline std::atomic<bool> PALETTE_VISIBLE{false};
// The process to hand the front back to; 0 when none. Overwritten by each opening.
inline std::atomic<std::int32_t> PALETTE_TARGET_PID{0};
// The keyboard could only be had by asking the window manager to activate the palette.
inline std::atomic<bool> PALETTE_ESCALATED{false};
// The target's front window when it was remembered (0 when none): a process id can belong to another program
// later, so the front goes back only while this window exists and still belongs to `PALETTE_TARGET_PID`.
inline std::atomic<std::uint64_t> PALETTE_TARGET_WINDOW{0};

// ---- The shortcut ----

struct HotkeyChoice {
  const char* id;
  const char* label;
};
inline constexpr std::array<HotkeyChoice, 4> PALETTE_HOTKEYS{{
    {"alt+p", "Alt+P"},
    {"alt+space", "Alt+Space"},
    {"ctrl+space", "Ctrl+Space"},
    {"off", "Off"},
}};
// The label of a choice by exact match; "Off" for any other id.
std::string palette_hotkey_label(const std::string& id);

// The palette shortcut in force: written only by `apply_palette_hotkey`, empty while none is registered.
struct ShortcutRecord {
  std::mutex mutex;
  std::optional<window_shell::Shortcut> shortcut;
};
ShortcutRecord& palette_shortcut_key();

// What the settings screen shows: the label and whether the shortcut is bound. Empty and false until start-up
// binds the stored choice.
struct ShortcutState {
  std::string label;
  bool registered = false;
};
ShortcutState palette_shortcut_state();

// The shortcut of a palette choice ("alt+p", "alt+space", "ctrl+space", "ctrl+grave"); none for any other.
std::optional<window_shell::Shortcut> shortcut_of(const std::string& choice);

// Unregisters the shortcut in force, then registers the choice's; false only when the system refused it
// ("off" and ids without keys answer true).
bool apply_palette_hotkey(window_shell::WindowShell& shell, const std::string& choice);

// {choices, id, label, registered} for the settings screen.
vx::json get_palette_hotkey();
// Stores and binds one of the four offered choices; the failure sentence otherwise. The choice stays stored
// when the system refuses it.
std::optional<std::string> set_palette_hotkey(window_shell::WindowShell& shell, const std::string& hotkey);

// ---- The window ----

// The clock, the sleeper and the thread starter of the re-assert thread and `use_prompt`, and the focus probe
// of `use_prompt`; tests hand the shell their own.
struct Seams {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;           // the real sleep when empty
  std::function<void(std::function<void()>)> spawn;                // a detached thread when empty
  std::function<ax_text::FocusProbe(bool electron_focus)> probe;  // the real focus probe when empty
};
void install_seams(window_shell::WindowShell& shell, std::shared_ptr<Seams> seams);

// Opening, as the command and the shortcut do it: remembers the target, then shows the palette.
void open_prompt_palette(window_shell::WindowShell& shell);
// Remembers which application to hand the front back to. Main thread.
void remember_palette_target();
// Posts the show step and starts the re-assert thread.
void show_prompt_palette_impl(window_shell::WindowShell& shell);
// Posts the hide step: the one way to hide the palette.
void hide_prompt_palette_impl(window_shell::WindowShell& shell);
// Posts the height step with the height clamped to 64..430; a height that is not finite is ignored.
void set_palette_height(window_shell::WindowShell& shell, double height);
// Posts the hand-back step: the front goes back to the remembered target.
void post_hand_back(window_shell::WindowShell& shell);

// Main-thread pieces, also used by the quick-add window for its own panel.
// Keeps the window above the others on every workspace.
void prepare_palette_window(window_shell::WindowShell& shell, const std::string& label);
// Asks for the keyboard again while the window shows without it; with `escalate`, asks the window manager to
// activate it when a plain request did not do it, and sets `PALETTE_ESCALATED`.
void reassert_palette_key(window_shell::WindowShell& shell, const std::string& label, bool escalate);
// Activates the remembered target when its window is still there; logs either way.
void hand_front_back();
// Sizes and places a palette window for a content height in logical points, on the primary monitor: centred,
// its top at 22 % of the screen's height, moved up where it would run off the bottom.
void place_palette(window_shell::WindowShell& shell, const std::string& label, double height);

// ---- Using a prompt ----

inline constexpr std::chrono::milliseconds kFirstProbe{120};
inline constexpr std::chrono::milliseconds kProbeEvery{70};
inline constexpr std::chrono::milliseconds kGiveUpAfter{1400};

// Takes the prompt's text (its use counted) and copies it (mode "copy") or hides the palette, hands the front
// back, waits for a text field there and pastes it (typed when the paste fails), or copies it when nothing
// editable turns up. Answers "inserted" or "copied"; throws vx::Failure with the store's sentence or code.
// Runs on a blocking worker.
std::string use_prompt(window_shell::WindowShell& shell, std::int64_t id, const std::string& mode);

}  // namespace prompt_palette
