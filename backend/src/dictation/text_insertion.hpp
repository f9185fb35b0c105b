#pragma once
// Putting a finished text into the application in front as if it had been typed: pasted for the applications
// that take text only by paste and for a text the keys cannot type as given (typed when the paste fails), typed
// otherwise. The outcome reaches the windows only as "inserted" or "insert-error": a text pasted because of the
// keys that no program took is an error, and stays on the clipboard.
#include <string>

#include "platform/window_shell.hpp"

namespace text_insertion {

inline constexpr const char* kNotTrustedSentence =
    "Voxmere cannot send keystrokes on this display. Log in to an X11 session, then try again.";
inline constexpr const char* kCrashSentence = "Typing failed unexpectedly (caught, app stayed alive). Please retry.";
inline constexpr const char* kNotTakenSentence =
    "The application did not take the text, so it was left on the clipboard. The text is in History.";
// The same, when something else was copied while the paste waited: that copy stays on the clipboard.
inline constexpr const char* kNotTakenCopiedOverSentence =
    "The application did not take the text, and something else was copied meanwhile. The text is in History.";

// Returns before the typing job has run; called on a worker thread.
void insert_text(window_shell::WindowShell& shell, const std::string& text);

}  // namespace text_insertion
