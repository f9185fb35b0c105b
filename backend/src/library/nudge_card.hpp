#pragma once
// The card window ("note-popup"). In this build it shows the one card that delivery needs, the no-target note:
// the page gets the card's payload with a fresh token and the window is shown; its size report and the other
// card kinds come with the card window's own work.
#include <cstdint>
#include <string>

#include "common/json.hpp"
#include "platform/window_shell.hpp"

namespace nudge_card {

// Shows the card window with the event's payload and a new "token"; answers the token.
std::uint64_t present(window_shell::WindowShell& shell, const std::string& event, const std::string& kind,
                      vx::json payload);

// Hides the card window.
void dismiss_note_popup(window_shell::WindowShell& shell);

// The system closed the card window: forget the card it showed.
void closed_by_system(window_shell::WindowShell& shell);

// For the quick-add window (least bodies until the card window's placement lands): sizes a window that stands
// beside the floating icon, and tells the icon whether a card or the quick-add box is showing.
void place(window_shell::WindowShell& shell, const std::string& label, double width, double height, double inset);
void announce(window_shell::WindowShell& shell);

}  // namespace nudge_card
