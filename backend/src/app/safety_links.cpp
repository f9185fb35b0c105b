/*
 * Fills the task safety check's three hooks with lambdas over the assistant's code. Two of them
 * hold the shell by reference, so the shell must outlive the installed hooks.
 */
#include "app/safety_links.hpp"

#include <algorithm>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/router/assistant_safety.hpp"

namespace safety_links {

task_safety::Hooks real_hooks(window_shell::WindowShell& shell) {
  task_safety::Hooks hooks;
  hooks.assess = [](std::string_view text) {
    const auto screened = assistant_safety::assess(text);
    const auto& reasons = screened.reasons;
    return task_safety::Screened{
        screened.concern,
        std::find(reasons.begin(), reasons.end(), assistant_safety::Reason::OtherPerson) != reasons.end()};
  };
  // The result of chats is dropped: the call matters only for bringing the service up before the
  // card is asked for.
  hooks.safety_card = [&shell](const std::string& region) {
    assistant_chat::chats(shell);
    return assistant_chat::safety_card(region, false);
  };
  hooks.region = [&shell](const std::optional<std::string>& locale) {
    return assistant_chat::chats(shell)->backend().region(locale);
  };
  return hooks;
}

void install(window_shell::WindowShell& shell) { task_safety::install(real_hooks(shell)); }

}  // namespace safety_links
