#pragma once
// The assistant's tips: one line at a time about something the person can ask for and has not used yet, never on
// a day with a safety signal. What was shown and what was used live in the profile values "tips_shown" (ids in
// the order first shown) and "tips_used" (a JSON object of counts).
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/day_signals.hpp"
#include "common/json.hpp"

namespace assistant_chat {
class AppBackend;
}

namespace assistant_tips {

struct Tip {
  std::string_view id, text;
  std::optional<std::string_view> feature;
};
const std::vector<Tip>& catalogue();

using Used = std::map<std::string, std::uint32_t>;

// {"id", "text"} or null. Throws vx::Failure with the store's or the clock's sentence.
vx::ordered_json offer(const assistant_chat::AppBackend& backend, std::optional<std::int64_t> offset_minutes);
std::optional<Tip> next(sqlite3* db, const vx::DayFlags& signals);
std::optional<Tip> pick(const Used& used, const std::vector<std::string>& shown);
// Throws vx::Failure "That is not a tip." for an id that is none of the twelve.
void mark_shown(sqlite3* db, std::string_view id);
std::vector<std::string> read_shown(sqlite3* db);
// Counts one use of a feature of the catalogue; other names, and any failure, are passed over.
void note_used(sqlite3* db, std::string_view feature);
Used read_used(sqlite3* db);

}  // namespace assistant_tips
