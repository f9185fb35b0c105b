#pragma once
// Binds the task safety check to the assistant's distress screen, help card and the person's region.
#include "tasks/task_safety.hpp"

namespace safety_links {

task_safety::Hooks real_hooks();
// Called once by start-up.
void install();

}  // namespace safety_links
