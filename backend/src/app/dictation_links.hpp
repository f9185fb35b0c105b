#pragma once
// Fills the dictation services with the subsystems above dictation (the terms, the palette, the quick-add
// window, the safety check, the assistant lane, the history database) and hands the record to the shell; also
// tells the encryption commands when a dictation is busy.
#include "dictation/dictation_services.hpp"
#include "platform/window_shell.hpp"

namespace dictation_links {

dictation_services::Services real_services(window_shell::WindowShell& shell);
// Called once by start-up before the first window exists.
void install(window_shell::WindowShell& shell);

}  // namespace dictation_links
