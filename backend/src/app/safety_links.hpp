#pragma once
// Binds the task safety check to the assistant's distress screen, help card and the person's region.
#include "platform/window_shell.hpp"
#include "tasks/task_safety.hpp"

namespace safety_links {

// The card is built once the chat service is up, as every assistant card is.
task_safety::Hooks real_hooks(window_shell::WindowShell& shell);
// Called once by start-up.
void install(window_shell::WindowShell& shell);

}  // namespace safety_links
