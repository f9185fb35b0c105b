#pragma once
// Usage insights over the history, and the day helpers that turn a person's local day into UTC time text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/civil_days.hpp"

namespace insights {

// The date of a text of exactly the form YYYY-MM-DD (a signed year of four places; month 1 to 12, day 1 to 31,
// not held to the month's length), or nothing.
std::optional<vx::CivilDate> parse_day(std::string_view text);

// The time text of the UTC moment at which the day begins where local time is UTC plus `offset_minutes`.
std::string utc_of_local_midnight(std::int64_t day_number, std::int64_t offset_minutes);

}  // namespace insights
