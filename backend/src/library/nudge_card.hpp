#pragma once
// The card window ("note-popup").
#include "platform/window_shell.hpp"

namespace nudge_card {

// The system closed the card window: forget the card it showed. Cards are not in this build yet, so there is
// none to forget.
void closed_by_system(window_shell::WindowShell& shell);

}  // namespace nudge_card
