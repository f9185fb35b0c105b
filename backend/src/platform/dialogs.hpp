#pragma once
// Modal message dialogs that may be needed before any window shell exists (the start-up stop dialog).
#include <string>

namespace dialogs {

// A modal stop dialog titled `title` with one "OK" button; returns when it is dismissed. Without a display it
// returns at once (the message is already on standard error).
void show_stop_dialog(const std::string& title, const std::string& message);

}  // namespace dialogs
