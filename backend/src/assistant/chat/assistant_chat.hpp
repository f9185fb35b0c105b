#pragma once
// The assistant chat service's safety pieces: the crisis help card, the person's region for its helplines, and
// the safety signals (stress, personal, crisis) noticed on each local day of this run.
#include <cstdint>
#include <optional>
#include <string>

#include "assistant/router/assistant_safety.hpp"
#include "common/day_signals.hpp"
#include "common/json.hpp"
#include "platform/window_shell.hpp"

namespace assistant_chat {

// The chat service's handler of every lane event ("assistant-loading", "assistant-token", "assistant-paused",
// "assistant-resumed", "assistant-done"), called on the lane's thread just before the event goes to the windows.
void lane_event(window_shell::WindowShell& shell, const std::string& event, const vx::json& payload);

inline constexpr const char* kSomeoneElse =
    "If you are worried about someone else, you can call too. The people there will help you help them.";

// The crisis help card for a region (or locale); never fails.
vx::json safety_card(const std::string& region, bool someone_else);

// The computer's own region, read once from LC_ALL, LC_MESSAGES and LANG (the first that gives one); empty when
// none does.
std::string system_region();
// The person's region: the computer's, else the one of the given locale (the page's language), else empty.
std::string region(const std::optional<std::string>& locale);

using DaySignals = vx::DayFlags;
// Records that a concern of that level was seen on the local day; the 32 most recent days are kept.
void note_signal(std::int64_t day, assistant_safety::Concern concern);
DaySignals signals_for_day(std::int64_t day);

}  // namespace assistant_chat
