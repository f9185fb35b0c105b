#pragma once
// Fills the dictation services record with the subsystems above dictation (the terms, the palette, the quick-add
// window, the safety check, the assistant lane and engines, the history database) and puts it in force, hands
// the shell its dictation runtime, and tells the encryption commands and the follow-up context when a dictation
// is busy.
#include "dictation/dictation_services.hpp"
#include "platform/window_shell.hpp"

namespace dictation_links {

dictation_services::Services real_services();
// Called once by start-up before the first window exists.
void install(window_shell::WindowShell& shell);

}  // namespace dictation_links
