#pragma once
// Ageing out stored recordings.
#include "platform/window_shell.hpp"

namespace retention {

// Starts the recordings sweeper. Stored recordings are not in this build yet, so there is nothing to sweep and
// no thread is started.
void start_sweeper(window_shell::WindowShell& shell);

}  // namespace retention
