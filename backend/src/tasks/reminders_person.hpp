#pragma once
// The main person of the follow-ups as the other features read it (the chat style of a new assistant
// conversation among them). The follow-ups' own choice of voice completes it.
#include <string>
#include <string_view>

namespace reminders {

struct MainPerson {
  std::string person_id;  // "plain" when unset or unknown
  bool answered = false;
  std::string label;
};

MainPerson main_person_view(std::string_view stored);

}  // namespace reminders
