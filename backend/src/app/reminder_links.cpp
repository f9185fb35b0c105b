/*
 * Gives the reminders their view of the rest of the application, as callbacks that look up the
 * current state each time they are called.
 */
#include "app/reminder_links.hpp"

#include "assistant/chat/assistant_chat.hpp"
#include "dictation/focus_services.hpp"

namespace reminder_links {

reminders::Hooks real_hooks(std::shared_ptr<dictation_state::DictationState> state) {
  reminders::Hooks hooks;
  hooks.assistant_signals = [](std::int64_t day) { return assistant_chat::signals_for_day(day); };
  // Holds a share of the dictation state, keeping it alive as long as the hook exists.
  hooks.dictation_live = [state] { return state->busy(); };
  hooks.last_dictation_at = [] { return dictation_state::LAST_DICTATION_AT.load(); };
  hooks.full_screen = [] { return focus_services::full_screen_app_in_front(); };
  return hooks;
}

void install(std::shared_ptr<dictation_state::DictationState> state) {
  reminders::install(real_hooks(std::move(state)));
}

}  // namespace reminder_links
