#pragma once
// Delivering a text by paste: the clipboard's contents are saved, the text is put on it, Control+V is pressed,
// and once the target has taken the text the saved contents are put back, unless someone else has copied
// something meanwhile. Also the plain copy that leaves a text on the clipboard.
//
// The caller and the first main-thread job decide under one atomic state whether the job still runs: a job
// that starts after its caller gave up touches neither the clipboard nor the keys, so a text that the caller
// then types is never pasted as well.
#include <optional>
#include <string>

#include "platform/key_events.hpp"
#include "platform/window_shell.hpp"

namespace paste {

// Command+V (Control+V on this desktop) through a new connection; main thread.
key_events::Outcome press_paste();

// Nothing on success, else the failure. Blocks the calling worker thread for at least 400 ms.
std::optional<std::string> paste_text(window_shell::WindowShell& shell, const std::string& text);

// The same paste, also telling whether a program took the text from the clipboard within the wait, or the
// clipboard changed first (a text nobody took stays on the clipboard).
struct Pasted {
  std::optional<std::string> failure;
  bool taken = false;
};
Pasted paste_and_see(window_shell::WindowShell& shell, const std::string& text);

// Puts the text on the clipboard and leaves it there; failures are only logged.
void copy_to_clipboard(const std::string& text);

}  // namespace paste
