#pragma once
// Binds the history's deletions to the assistant: a scrubbed dictation's words leave the assistant's cards too.
#include "platform/window_shell.hpp"

namespace history_links {

// Called once by start-up.
void install(window_shell::WindowShell& shell);

}  // namespace history_links
