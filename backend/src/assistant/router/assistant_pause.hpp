#pragma once
// Follow-ups paused in the person's own words: the wish in a message, until when, the pause in force in words,
// and applying or undoing a pause card. The pause is one setting, "followups_paused_until" (a UTC stamp).
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/router/assistant_tools.hpp"
#include "tasks/reminders.hpp"

namespace assistant_chat {
class AppBackend;
}

namespace assistant_pause {

enum class Wish { Pause, Resume, Status };
// On a normalised message.
std::optional<Wish> wish(std::string_view text);
// Whole-word phrase test ("pause" is not found in "paused").
bool has(std::string_view text, const std::vector<std::string_view>& phrases);

struct Until {
  std::string date, time;  // local "YYYY-MM-DD" and "HH:MM"
  friend bool operator==(const Until&, const Until&) = default;
};
enum class Refusal { TooFar, Unclear };
using Reading = std::variant<Until, Refusal>;
inline constexpr std::int64_t kMostMinutes = 20160;

Reading read_until(std::string_view text, const reminders::Ctx& ctx);
std::optional<std::int64_t> unit_minutes(std::string_view word);
Reading checked(std::string_view date, std::string_view time, std::int64_t today, std::int64_t now);
Reading tomorrow_morning(std::int64_t today, std::int64_t now);
std::optional<Until> active_until(const reminders::Ctx& ctx);
std::string words_for(std::string_view date, std::string_view time, const reminders::Ctx& ctx);
assistant_tools::ReadAnswer status(const reminders::Ctx& ctx);

// The undo data {"pause": {"before", "set"}}; throws vx::Failure with a sentence for the person.
vx::json apply(const assistant_chat::AppBackend& backend, const vx::json& payload, const reminders::Ctx& ctx);
// The same in steps, for a card that records what it will write before writing it: the undo data of the pause the
// card's values ask for, over the setting as it is now; the write, only while the setting still holds "before"
// (false when it changed meanwhile); and whether the setting holds what the pause writes.
vx::json plan(const vx::json& payload, const reminders::Ctx& ctx);
bool apply_planned(const assistant_chat::AppBackend& backend, const vx::json& planned, const reminders::Ctx& ctx);
bool in_force(const vx::json& planned);
void undo(const assistant_chat::AppBackend& backend, const vx::json& undo_data, const reminders::Ctx& ctx);

}  // namespace assistant_pause
