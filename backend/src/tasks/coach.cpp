#include "tasks/coach.hpp"

namespace coach {

std::string_view display_name(Character c) {
  static constexpr std::string_view kNames[] = {"Playful", "Playful, 90s", "Playful, Gen Z", "Gentle",
                                                "Steady",  "Strict",       "Plain"};
  return kNames[static_cast<int>(c)];
}

}  // namespace coach
