#pragma once
// Binds the follow-up context's view of the parts above the task store: the assistant's day signals, the running
// dictation, the last dictation's time and the full-screen check.
#include <memory>

#include "dictation/dictation_state.hpp"
#include "tasks/reminders.hpp"

namespace reminder_links {

reminders::Hooks real_hooks(std::shared_ptr<dictation_state::DictationState> state);
// Called once by start-up, with the shell's dictation state.
void install(std::shared_ptr<dictation_state::DictationState> state);

}  // namespace reminder_links
