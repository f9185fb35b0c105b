#pragma once
// The coach's words: seven voices, each a bank of short lines per situation with placeholders ({task}, {time} …).
// A line is filled from the slots of the moment, must pass the wording check (nothing unkind, off-topic, foreign
// or malformed) and should not repeat what was said in the last 14 days; when no line survives, a fixed plain
// template speaks, and when even that cannot be filled, one last sentence. The banks are parsed once from the
// voice files built into the program and then only read.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace coach {

// In this order; the value is the bank table's index. The first three are the friend voices.
enum class Character : std::uint8_t { FriendEveryday, Friend90s, FriendGenz, Mother, Father, Boss, Plain };
inline constexpr std::array<Character, 7> kCharacters = {Character::FriendEveryday, Character::Friend90s,
                                                         Character::FriendGenz,     Character::Mother,
                                                         Character::Father,         Character::Boss,
                                                         Character::Plain};
inline bool is_friend(Character c) { return static_cast<int>(c) < 3; }
// "Playful", "Playful, 90s" … as shown under "Follow-up style"; equal to the voice file's "name".
std::string_view display_name(Character c);

}  // namespace coach
