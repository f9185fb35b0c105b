#pragma once
// The one reader of time zones: the offset in force at a moment and the UTC moment of a local wall-clock time,
// for the computer's zone or one named by its IANA name. The computer's zone is the C library's reading of TZ in
// every form it takes (a zone name, a zone file, a POSIX rule; unset: the system's /etc/localtime), the one SQLite's
// "localtime" uses; a named zone comes from the system's zone database. Moments are whole minutes since 1970-01-01
// 00:00 (UTC, or local for wall-clock minutes); offsets are minutes east of UTC. A zone that cannot be read gives
// none, and the caller answers kNotUnderstood (the C library itself reads a TZ it does not know as UTC).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace time_zone {

inline constexpr const char* kNotUnderstood = "The computer's time zone was not understood.";

// `zone` names an IANA zone; none means the computer's own.
std::optional<std::int64_t> offset_at(std::int64_t utc_minute, std::optional<std::string_view> zone = std::nullopt);

// A wall-clock time that a spring-forward gap skips gives the moment the gap ends (the first minute after it);
// one that occurs twice (the hour repeated when clocks go back) is its first occurrence.
std::optional<std::int64_t> utc_of_local(std::int64_t local_minute,
                                         std::optional<std::string_view> zone = std::nullopt);

// A wall-clock time of this computer as a UTC minute, by its zone's rules for that date (as utc_of_local), so that
// a time on the far side of a daylight change keeps its clock reading. `offset_sent` is a caller's reading of the
// offset (the screens send today's); it counts only when the computer's zone cannot be read.
std::int64_t utc_of_wall_clock(std::int64_t local_minute, std::int64_t offset_sent);

// The reverse: a UTC minute on this computer's wall clock, by the offset in force at that moment, so that a stored
// moment from the far side of a daylight change reads as the clock read then, not by today's offset.
std::int64_t wall_clock_of_utc(std::int64_t utc_minute, std::int64_t offset_sent);

// The wall-clock reading of the moment a local time stands for: itself, except that a time a spring-forward gap
// skips reads as the gap's end, so that a sentence naming it names a time the clock showed.
std::int64_t existing_wall_clock(std::int64_t local_minute, std::int64_t offset_sent);

// A time box on this computer's wall clock: from the moment a local start rings (as existing_wall_clock) to
// `length` real minutes later, both read on the clock; an hour from 01:30 on a night the clocks skip 02:00 to
// 03:00 is 01:30 to 03:30. The one rule of every text that names a box's end.
struct WallSpan {
  std::int64_t start;
  std::int64_t end;
};
WallSpan wall_clock_span(std::int64_t local_start, std::int64_t length, std::int64_t offset_sent);

// The day number (as civil_days) on this computer's wall clock of a UTC minute, as wall_clock_of_utc reads it.
std::int64_t wall_day_of_utc(std::int64_t utc_minute, std::int64_t offset_sent);

// One stretch of the computer's clock: from UTC minute `start` on, the offset is `offset`.
struct Period {
  std::int64_t start;
  std::int64_t offset;
};

// The computer's offsets over the UTC minutes [from, to]: the one in force at `from`, then one period per change,
// so that the screens can read any moment by the zone's own rules without asking for each one.
// They come from the zone's own list of changes (common/zone_rules.hpp), kept per zone, so that years of them cost
// next to nothing; a form of TZ that list cannot be read for is looked at as below.
std::optional<std::vector<Period>> computers_periods(std::int64_t from, std::int64_t to);

// The same periods found by asking the C library every half hour and each change to the minute: exact for every
// form of TZ, and about 40,000 readings a year.
std::optional<std::vector<Period>> periods_by_looking(std::int64_t from, std::int64_t to);

// The computer's offset now.
std::optional<std::int64_t> offset_now();

}  // namespace time_zone
