#pragma once
// Days and clock times as a person says them: "today", "Friday", "Tue 14 Mar", "3:05 PM", "tomorrow at 9:00 AM".
// Local day numbers (days since 1970-01-01) and local minutes of the day.
#include <cstdint>
#include <optional>
#include <string>

namespace reminders {

// The 12-hour clock; the minute is first brought into 0 to 1439.
std::string clock_text(std::int64_t minute);
std::string day_phrase(std::int64_t today, std::int64_t day);
// The day phrase, the clock text alone on today, or "<day phrase> at <clock text>".
std::string due_phrase(std::int64_t today, std::int64_t day, std::optional<std::int64_t> minute);

}  // namespace reminders
