#pragma once
// The assistant's one model lane.
#include "platform/window_shell.hpp"

namespace assistant_lane {

// Starts the context monitor. The assistant engine is not in this build yet, so there is nothing to watch and
// no thread is started.
void start_context_monitor(window_shell::WindowShell& shell);

}  // namespace assistant_lane
