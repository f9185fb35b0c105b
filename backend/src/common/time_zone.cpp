#include "common/time_zone.hpp"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "common/civil_days.hpp"
#include "common/zone_rules.hpp"

namespace time_zone {
namespace {

using Minutes = std::chrono::minutes;

const date::time_zone* named(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::int64_t minutes_of(std::chrono::seconds offset) { return std::chrono::floor<Minutes>(offset).count(); }

// The computer's own offset comes from the C library, as SQLite's "localtime" does, so that every form of TZ it
// reads counts: a zone name (":Europe/Paris"), a zone file (":/usr/share/zoneinfo/Europe/Paris"), a POSIX rule
// ("CET-1CEST,M3.5.0,M10.5.0/3"), or none (the system's /etc/localtime). tzset() first, so that a TZ changed
// since the last look is read again. A rule more than 16 hours from UTC ("XXX-17") is no place's clock: it reads
// as a zone not understood, so that every reader falls back alike instead of some taking it and some not.
std::optional<std::int64_t> computers_offset_at(std::int64_t utc_minute) {
  constexpr std::int64_t kWidestOffset = 16 * 60;
  const std::time_t moment = static_cast<std::time_t>(utc_minute) * 60;
  std::tm local{};
  tzset();
  if (!localtime_r(&moment, &local)) return std::nullopt;
  const std::int64_t offset = vx::floor_div(local.tm_gmtoff, 60);
  if (offset > kWidestOffset || offset < -kWidestOffset) return std::nullopt;
  return offset;
}

// The first UTC minute of (low, high] whose offset is no longer `before`: the moment a zone change took effect.
std::optional<std::int64_t> change_between(std::int64_t low, std::int64_t high, std::int64_t before) {
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    const auto offset = computers_offset_at(middle);
    if (!offset) return std::nullopt;
    (*offset == before ? low : high) = middle;
  }
  return high;
}

// The computer's zone has no table of periods to ask, so a wall-clock time is tried with every offset in force at
// a moment that could read as it (no clock is more than 16 hours from UTC, and none keeps an offset for less than
// half an hour, so a look every half hour finds them all, a summer time of a single day or two hours too): the
// earlier moment that reads back as that wall-clock time wins; a time that none reads back as lies in a gap and
// counts from the moment the gap ends.
std::optional<std::int64_t> computers_utc_of_local(std::int64_t local_minute) {
  constexpr std::int64_t kWidest = 16 * 60, kStep = 30;
  std::vector<std::int64_t> offsets;
  for (std::int64_t utc = local_minute - kWidest - kStep; utc <= local_minute + kWidest + kStep; utc += kStep) {
    const auto offset = computers_offset_at(utc);
    if (!offset) return std::nullopt;
    if (std::find(offsets.begin(), offsets.end(), *offset) == offsets.end()) offsets.push_back(*offset);
  }
  std::optional<std::int64_t> found;
  for (const std::int64_t offset : offsets) {
    const std::int64_t utc = local_minute - offset;
    if (computers_offset_at(utc) == offset && (!found || utc < *found)) found = utc;
  }
  if (found) return found;
  // In a gap the clocks went forward: the change lies between the readings by the widest and the narrowest offset.
  const auto [narrowest, widest] = std::minmax_element(offsets.begin(), offsets.end());
  const auto before = computers_offset_at(local_minute - *widest);
  if (!before) return std::nullopt;
  return change_between(local_minute - *widest, local_minute - *narrowest, *before);
}

}  // namespace

std::optional<std::int64_t> offset_at(std::int64_t utc_minute, std::optional<std::string_view> zone) {
  if (!zone) return computers_offset_at(utc_minute);
  const date::time_zone* tz = named(*zone);
  if (!tz) return std::nullopt;
  try {
    const date::sys_seconds moment{Minutes{utc_minute}};
    return minutes_of(tz->get_info(moment).offset);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> utc_of_local(std::int64_t local_minute, std::optional<std::string_view> zone) {
  if (!zone) return computers_utc_of_local(local_minute);
  const date::time_zone* tz = named(*zone);
  if (!tz) return std::nullopt;
  try {
    const date::local_seconds wall{Minutes{local_minute}};
    const date::local_info info = tz->get_info(wall);
    // In a gap `second` is the period that ends it; for a repeated hour `first` is the earlier of the two.
    if (info.result == date::local_info::nonexistent)
      return std::chrono::floor<Minutes>(info.second.begin.time_since_epoch()).count();
    return local_minute - minutes_of(info.first.offset);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::int64_t utc_of_wall_clock(std::int64_t local_minute, std::int64_t offset_sent) {
  if (const auto utc = computers_utc_of_local(local_minute)) return *utc;
  return local_minute - offset_sent;
}

std::int64_t wall_clock_of_utc(std::int64_t utc_minute, std::int64_t offset_sent) {
  return utc_minute + computers_offset_at(utc_minute).value_or(offset_sent);
}

std::int64_t existing_wall_clock(std::int64_t local_minute, std::int64_t offset_sent) {
  return wall_clock_of_utc(utc_of_wall_clock(local_minute, offset_sent), offset_sent);
}

WallSpan wall_clock_span(std::int64_t local_start, std::int64_t length, std::int64_t offset_sent) {
  const std::int64_t begins = utc_of_wall_clock(local_start, offset_sent);
  return {wall_clock_of_utc(begins, offset_sent), wall_clock_of_utc(begins + length, offset_sent)};
}

std::int64_t wall_day_of_utc(std::int64_t utc_minute, std::int64_t offset_sent) {
  return vx::floor_div(wall_clock_of_utc(utc_minute, offset_sent), 1440);
}

std::optional<std::vector<Period>> periods_by_looking(std::int64_t from, std::int64_t to) {
  // No clock keeps an offset for less than half an hour (a POSIX rule may give a summer time of two real hours,
  // "AAA5BBB4,J100/2,J100/5"); each change is then found to the minute.
  constexpr std::int64_t kStep = 30;
  const auto first = computers_offset_at(from);
  if (!first) return std::nullopt;
  std::vector<Period> periods{{from, *first}};
  for (std::int64_t low = from; low < to; low += kStep) {
    const std::int64_t high = std::min(low + kStep, to);
    const auto offset = computers_offset_at(high);
    if (!offset) return std::nullopt;
    if (*offset == periods.back().offset) continue;
    const auto change = change_between(low, high, periods.back().offset);
    if (!change) return std::nullopt;
    periods.push_back({*change, *offset});
  }
  return periods;
}

std::optional<std::vector<Period>> computers_periods(std::int64_t from, std::int64_t to) {
  const auto zone = zone_rules::computers_zone();
  if (!zone) return periods_by_looking(from, to);
  constexpr std::int64_t kWidestOffset = 16 * 60;  // as the C library's reading is held to above
  std::vector<Period> periods;
  for (const auto& period : zone_rules::minute_periods(*zone, from, to)) {
    if (period.offset > kWidestOffset || period.offset < -kWidestOffset) return std::nullopt;
    periods.push_back({period.start, period.offset});
  }
  return periods;
}

std::optional<std::int64_t> offset_now() {
  const auto now = std::chrono::floor<Minutes>(std::chrono::system_clock::now().time_since_epoch());
  return offset_at(now.count());
}

}  // namespace time_zone
