/*
 * Writes minutes of the day as clock text, choosing the 12 or 24-hour form at each call from a
 * process-wide pin or, without one, from the locale's time format.
 */
#include "common/time_text.hpp"

#include <langinfo.h>
#include <locale.h>

#include <atomic>

#include <fmt/format.h>

namespace time_text {
namespace {

// -1: not pinned; 0 or 1: the pinned 24-hour choice.
std::atomic<int> pinned{-1};

// The remainder keeps the dividend's sign, hence the second step: -5 stays -5, then becomes 1435.
std::int64_t within_day(std::int64_t minute) { return ((minute % 1440) + 1440) % 1440; }

}  // namespace

bool locale_uses_24_hours() {
  const char* format = nullptr;
  locale_t own = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (own) format = nl_langinfo_l(T_FMT, own);
  // Copied before freelocale, since the format text belongs to the locale object.
  std::string pattern = format ? format : "";
  if (own) freelocale(own);
  if (!format) pattern = nl_langinfo(T_FMT);
  for (const char* twelve : {"%p", "%r", "%I", "%l"})
    if (pattern.find(twelve) != std::string::npos) return false;
  return true;
}

bool hour24() {
  const int pin = pinned.load();
  if (pin >= 0) return pin == 1;
  // Read at the first call that finds no pin, then kept for the life of the process.
  static const bool of_locale = locale_uses_24_hours();
  return of_locale;
}

void pin_hour24(std::optional<bool> hour24) { pinned.store(hour24 ? (*hour24 ? 1 : 0) : -1); }

std::string of_minute(std::int64_t minute) {
  const std::int64_t m = within_day(minute);
  const std::int64_t hour = m / 60;
  if (hour24()) return fmt::format("{:02}:{:02}", hour, m % 60);
  // Hours 0 and 12 both leave 0 and print as 12: minute 0 is "12:00 AM", minute 720 "12:00 PM".
  return fmt::format("{}:{:02} {}", hour % 12 == 0 ? 12 : hour % 12, m % 60, hour < 12 ? "AM" : "PM");
}

std::string as_typed(std::int64_t minute) {
  const std::int64_t m = within_day(minute);
  if (hour24()) return of_minute(m);
  const std::int64_t hour = m / 60 % 12 == 0 ? 12 : m / 60 % 12;
  const std::string minutes = m % 60 ? fmt::format(":{:02}", m % 60) : "";
  return fmt::format("{}{}{}", hour, minutes, m < 720 ? "am" : "pm");
}

}  // namespace time_text
