#include "tasks/reminders_person.hpp"

#include <array>

namespace reminders {

MainPerson main_person_view(std::string_view stored) {
  static constexpr std::array<std::string_view, 7> kKnown = {"plain",   "friend_everyday", "friend_genz", "friend_90s_en",
                                                             "boss",    "mother",          "father"};
  for (std::string_view id : kKnown)
    if (stored == id) return {std::string(id), true, std::string(id)};
  return {"plain", false, "plain"};
}

}  // namespace reminders
