#pragma once
// The follow-up pause: kept in the setting "followups_paused_until" as a UTC stamp with 00 seconds, or empty;
// the person sees and gives it as a local date and time "YYYY-MM-DD HH:MM" with the caller's offset. A stamp that
// has passed stays stored and reads as no pause.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace reminders {

struct PauseState {
  std::optional<std::string> until;  // local "YYYY-MM-DD HH:MM" while a pause runs
  bool active = false;
  friend bool operator==(const PauseState&, const PauseState&) = default;
};
vx::ordered_json pause_state_to_json(const PauseState& state);

// The text to store for a local end ("YYYY-MM-DD HH:MM" or with a "T"): empty for none or blank. Throws
// vx::Failure with "The computer's clock reading was not understood.", "The computer's time zone was not
// understood.", "That date and time were not understood." or "Pick a time later than now.".
std::string pause_to_stored(const std::optional<std::string>& local, std::string_view now, std::int64_t offset);
// Never fails: anything but a stamp later than now reads as no pause.
PauseState pause_view(std::string_view stored, std::string_view now, std::int64_t offset);

// Stores the pause (read, change, save of the settings) and answers its view; throws the sentences above or the
// settings writer's text, having stored nothing.
PauseState set_pause(const std::optional<std::string>& local, std::string_view now, std::int64_t offset);

}  // namespace reminders
