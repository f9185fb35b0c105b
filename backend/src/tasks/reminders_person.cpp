/*
 * Maps a voice to its id and label, and reads or replaces the chosen one in the settings. Setting
 * goes through parse_person and saves person_id of the result, not the text that came in, so
 * different spellings of one voice end up as one stored id.
 */
#include "tasks/reminders_person.hpp"

#include "common/failure.hpp"
#include "settings/settings.hpp"
#include "tasks/reminders.hpp"

namespace reminders {

namespace {

std::string label_of(coach::Character character) {
  switch (character) {
    case coach::Character::FriendEveryday: return "Playful";
    case coach::Character::Friend90s: return "Playful, 90s";
    case coach::Character::FriendGenz: return "Playful, Gen Z";
    case coach::Character::Mother: return "Gentle";
    case coach::Character::Father: return "Steady";
    case coach::Character::Boss: return "Strict";
    // Plain leaves the switch for the final return, which also serves a value outside the enum.
    case coach::Character::Plain: break;
  }
  return "Plain";
}

}  // namespace

MainPerson main_person_of(coach::Character character) { return {person_id(character), true, label_of(character)}; }

MainPerson main_person_view(std::string_view stored) {
  if (const auto character = character_of(stored)) return main_person_of(*character);
  // Same id and label as a chosen plain voice; only answered tells the two apart.
  return {"plain", false, "Plain"};
}

vx::ordered_json main_person_to_json(const MainPerson& person) {
  vx::ordered_json o;
  o["person"] = person.person_id;
  o["answered"] = person.answered;
  o["label"] = person.label;
  return o;
}

MainPerson set_main_person(std::string_view person) {
  const auto character = parse_person(person);
  if (!character) throw vx::Failure("That is not one of the people who can follow up.");
  const std::string id = person_id(*character);
  if (auto error = settings::update([&](settings::AppSettings& s) { s.main_person = id; })) throw vx::Failure(*error);
  return main_person_of(*character);
}

}  // namespace reminders
