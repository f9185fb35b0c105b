#include "app/safety_links.hpp"

#include <algorithm>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/router/assistant_safety.hpp"

namespace safety_links {

task_safety::Hooks real_hooks() {
  task_safety::Hooks hooks;
  hooks.assess = [](std::string_view text) {
    const auto screened = assistant_safety::assess(text);
    const auto& reasons = screened.reasons;
    return task_safety::Screened{
        screened.concern,
        std::find(reasons.begin(), reasons.end(), assistant_safety::Reason::OtherPerson) != reasons.end()};
  };
  hooks.safety_card = [](const std::string& region) { return assistant_chat::safety_card(region, false); };
  hooks.region = [](const std::optional<std::string>& locale) { return assistant_chat::region(locale); };
  return hooks;
}

void install() { task_safety::install(real_hooks()); }

}  // namespace safety_links
