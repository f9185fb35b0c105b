#pragma once
// Around the correction of live-typed text: where a dictation's text went (the target watch), the plain
// key-press rewrite that deletes the end of the live text and types the rest, putting a field's caret at an
// offset, and whether a modifier key is still held.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dictation/ax_text.hpp"
#include "platform/window_shell.hpp"

namespace target_watch {

inline constexpr const char* kNotTrustedSentence = "Voxmere cannot send keystrokes on this display.";

// Where a dictation's text went when it started, and the system's click and key counts when speaking stopped.
struct TargetWatch {
  std::optional<std::int32_t> pid;
  std::optional<std::size_t> caret;  // UTF-16 offset in the focused field at the start
  std::uint64_t generation = 0;
  std::uint32_t clicks_at_stop = 0;
  std::uint32_t keys_at_stop = 0;

  // readable: the focus probe did not answer NotEditable; own window: the palette or quick-add window is showing.
  static TargetWatch at_start(bool readable, bool own_window_in_front, std::uint64_t generation);
  // Takes the counters on the main thread (1 s at most, else on this thread).
  static void note_stop(TargetWatch& watch, window_shell::WindowShell& shell);
};

// How a rewrite is cut into main-thread jobs and paced.
struct RewritePlan {
  std::vector<std::size_t> backspaces;  // presses per job
  std::vector<std::size_t> chunks;      // characters per typing job
  unsigned pause_ms = 0;                // after every job
};
RewritePlan plan_rewrite(std::size_t back, std::size_t characters);

// Deletes `back` characters before the caret and types the text, in paced jobs that are not waited for; emits
// "inserted", or "insert-error" when nothing may be typed (no trust, a modifier held for 2 s).
void reconcile_replace(window_shell::WindowShell& shell, std::size_t back, const std::string& text);

// Puts the caret at (offset, 0) and checks, once more if needed, that it stayed.
bool caret_to_end(const ax_text::Field& field, std::size_t offset);

// True when a modifier key is still held after about 600 ms.
bool modifiers_stay_held();

}  // namespace target_watch
