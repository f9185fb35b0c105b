#pragma once
// The quick-add window. It is not in this build yet, so it never shows.
#include <atomic>

namespace task_add_window {

// True while the quick-add window is showing; a dictation then takes that window as its target.
inline std::atomic<bool> VISIBLE{false};

}  // namespace task_add_window
