#pragma once
// The main person of the follow-ups: who speaks when a task has no voice of its own, kept in the setting
// "main_person" as a voice id. Its view (id, whether chosen, label) is what the commands answer, the event
// "followup-main-person" carries and the other features (the chat style of a new conversation among them) read.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "tasks/coach.hpp"

namespace reminders {

struct MainPerson {
  std::string person_id;  // "plain" when unset or unknown
  bool answered = false;
  std::string label;
  friend bool operator==(const MainPerson&, const MainPerson&) = default;
};

// The stored text exactly as it stands (no trimming or lower-casing): a voice id, or "friend_90s".
MainPerson main_person_view(std::string_view stored);
MainPerson main_person_of(coach::Character character);
vx::ordered_json main_person_to_json(const MainPerson& person);

// Reads the voice from a person id or one of the five words and stores its id. Throws vx::Failure "That is not
// one of the people who can follow up." or the settings writer's text; nothing is stored then.
MainPerson set_main_person(std::string_view person);

}  // namespace reminders
