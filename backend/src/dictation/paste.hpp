#pragma once
// Delivering a text by paste: the clipboard's contents are saved, the text is put on it, the paste key of the
// program in front is pressed (Control+V; a terminal's own key), and once that program has asked for the text the
// saved contents are put back, unless someone else has copied something meanwhile. Also the plain copy that
// leaves a text on the clipboard.
//
// Only a request for the text from the program in front counts as the paste taken: a clipboard tool that reads
// (and takes over) every copy is not it, and its copy of the pasted text is no copy of the person's, so the
// person's contents come back over it. The key is pressed only once no such tool is still about to take the
// clipboard over with what it read before, and while every selection holds the text: otherwise the program in
// front would be given the person's own contents. A terminal sends Control+V on as a control character (^V, which
// a shell takes as "insert the next key literally"), so it gets its own key; xterm's Shift+Insert pastes the
// primary selection unless told otherwise, so for it both selections hold the text and both are put back.
//
// The caller and the first main-thread job decide under one atomic state whether the job still runs: a job
// that starts after its caller gave up touches neither the clipboard nor the keys, so a text that the caller
// then types is never pasted as well.
#include <optional>
#include <string>

#include "platform/key_events.hpp"
#include "platform/window_shell.hpp"
#include "platform/window_stack.hpp"

namespace paste {

// None: a program known to paste on no key, which gets no key at all.
enum class PasteKey { ControlV, ShiftInsert, ControlShiftV, None };

inline constexpr const char* kTakesNoPasteSentence =
    "The program in front takes no paste, so nothing was put in. The text is in History.";

// How the program in front pastes: its key, and whether that key pastes the primary selection.
struct PasteRoad {
  PasteKey key = PasteKey::ControlV;
  bool primary_too = false;
  bool operator==(const PasteRoad&) const = default;
};

// What the program in front is, as far as its paste key goes: the class of its focused window, and whether its
// process holds the VTE terminal widget.
struct Program {
  std::optional<window_stack::WindowClass> window;
  bool vte = false;
};
PasteRoad paste_road_for(const Program& program);
Program program_in_front();

// The paste key (Command+V is Control+V on this desktop) through a new connection; main thread.
key_events::Outcome press_paste(PasteKey key = PasteKey::ControlV);

// Nothing on success, else the failure. Blocks the calling worker thread for at least 400 ms.
std::optional<std::string> paste_text(window_shell::WindowShell& shell, const std::string& text);

// The same paste, also telling whether the program in front asked for the text within the wait (a text nobody
// took stays on the clipboard), and whether the clipboard still offers it then: what someone copied meanwhile is
// left in its place.
struct Pasted {
  std::optional<std::string> failure;
  bool taken = false;
  bool left_on_clipboard = false;
};
Pasted paste_and_see(window_shell::WindowShell& shell, const std::string& text);

// Puts the text on the clipboard and leaves it there; failures are only logged.
void copy_to_clipboard(const std::string& text);

}  // namespace paste
