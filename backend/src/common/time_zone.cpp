#include "common/time_zone.hpp"

#include <date/tz.h>

#include <chrono>
#include <cstdlib>
#include <string>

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

// TZ when it is set (":Europe/Berlin" or "Europe/Berlin"), else the system's own setting.
const date::time_zone* computers_zone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name = tz;
    if (name.front() == ':') name.remove_prefix(1);
    return named(name);
  }
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

const date::time_zone* zone_of(std::optional<std::string_view> zone) { return zone ? named(*zone) : computers_zone(); }

std::int64_t minutes_of(std::chrono::seconds offset) { return std::chrono::floor<Minutes>(offset).count(); }

}  // namespace

std::optional<std::int64_t> offset_at(std::int64_t utc_minute, std::optional<std::string_view> zone) {
  const date::time_zone* tz = zone_of(zone);
  if (!tz) return std::nullopt;
  try {
    const date::sys_seconds moment{Minutes{utc_minute}};
    return minutes_of(tz->get_info(moment).offset);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> utc_of_local(std::int64_t local_minute, std::optional<std::string_view> zone) {
  const date::time_zone* tz = zone_of(zone);
  if (!tz) return std::nullopt;
  try {
    const date::local_seconds wall{Minutes{local_minute}};
    // In a gap `first` is the period before it; for a repeated hour it is the earlier of the two.
    return local_minute - minutes_of(tz->get_info(wall).first.offset);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> offset_now() {
  const auto now = std::chrono::floor<Minutes>(std::chrono::system_clock::now().time_since_epoch());
  return offset_at(now.count());
}

}  // namespace time_zone
