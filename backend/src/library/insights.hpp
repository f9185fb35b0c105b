#pragma once
// Usage insights over the history, and the day helpers that turn a person's local day into UTC time text.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/civil_days.hpp"
#include "common/json.hpp"

namespace insights {

// The date of a text of exactly the form YYYY-MM-DD (a signed year of four places; month 1 to 12, day 1 to 31,
// not held to the month's length), or nothing.
std::optional<vx::CivilDate> parse_day(std::string_view text);

// The time text of the UTC moment at which the day begins on this computer's clock, by its zone's rules for that
// day (a day that begins in a daylight gap begins when the gap ends); `offset_minutes`, the caller's reading of the
// offset, counts only when the zone cannot be read.
std::string utc_of_local_midnight(std::int64_t day_number, std::int64_t offset_minutes);

// The figures of the Insights page, counted on demand from the history and the archive: totals, corrections,
// the 30 local days up to `today`, the ten applications dictated into most, and what the files take. A row
// counts when it holds any text or was scrubbed. Throws vx::Failure ("not a date: …", or the database's text).
vx::json insights(std::string_view today, std::int64_t offset_minutes);
// The same on a connection the caller holds, with the archive attached or not.
vx::json gather(sqlite3* db, bool archive, std::string_view today, std::int64_t offset_minutes);

}  // namespace insights
