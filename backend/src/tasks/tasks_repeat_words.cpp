/*
 * Turns a rule into words by its kind, joining short pieces made by the helpers. The day list is
 * read without failing, and several absent values have a vaguer wording of their own, such as "the
 * same day" or "Repeats". Both day tables are indexed by weekday number with Monday 0, so their
 * order must match parse_days.
 */
#include "tasks/tasks_repeat_words.hpp"

#include <fmt/format.h>

#include <array>

#include "common/civil_days.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {
namespace {

constexpr std::array<const char*, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> kFullDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string short_list(const std::vector<int>& days) {
  std::string out;
  for (int day : days) {
    if (!out.empty()) out += ", ";
    out += kShortDays[static_cast<std::size_t>(day)];
  }
  return out;
}

std::string ordinal(std::int64_t n) {
  const std::int64_t last = n % 10, last_two = n % 100;
  const char* suffix = "th";
  // 11, 12 and 13 keep "th" although they end in 1, 2 and 3: 21 gives "21st" but 11 gives "11th".
  if (last == 1 && last_two != 11) suffix = "st";
  if (last == 2 && last_two != 12) suffix = "nd";
  if (last == 3 && last_two != 13) suffix = "rd";
  return fmt::format("{}{}", n, suffix);
}

// Brings its own leading space, as in " on 5 Mar", so that a missing or unreadable date leaves
// plain "Every year".
std::string date_part(const std::optional<std::string>& date) {
  const auto day = date ? day_number(*date) : std::nullopt;
  if (!day) return "";
  const vx::CivilDate civil = vx::civil_from_days(*day);
  return fmt::format(" on {} {}", civil.day, kMonths[civil.month - 1]);
}

std::string which_day(const std::optional<std::int64_t>& month_day) {
  if (!month_day) return "the same day";
  if (*month_day == -1) return "the last day";
  return "the " + ordinal(*month_day);
}

const char* which_nth(const std::optional<std::int64_t>& nth) {
  // An absent value becomes 0, which no case lists, so it reads "same" like any number out of
  // range.
  switch (nth.value_or(0)) {
    case 1: return "first";
    case 2: return "second";
    case 3: return "third";
    case 4: return "fourth";
    case 5: return "fifth";
    case -1: return "last";
    default: return "same";
  }
}

// "Every month" or "Every 3 months", and the like for the other units.
std::string every(std::int64_t n, const char* unit) {
  return n == 1 ? fmt::format("Every {}", unit) : fmt::format("Every {} {}s", n, unit);
}

}  // namespace

std::string repeat_words(const Repeat& rule, const std::optional<std::string>& first_date) {
  // The same floor as in the stepping code, so a stored 0 reads "Every day", as it behaves.
  const std::int64_t n = rule.every < 2 ? 1 : rule.every;
  const std::vector<int> days = days_or_none(rule.by_day);
  if (rule.kind == "daily") return every(n, "day");
  if (rule.kind == "weekdays") return "Weekdays";
  if (rule.kind == "weekly") {
    // The full name is used only for a single day every week, "Every Monday"; two days give "Every
    // week on Mon, Thu".
    if (n == 1 && days.size() == 1) return fmt::format("Every {}", kFullDays[static_cast<std::size_t>(days[0])]);
    return fmt::format("{} on {}", every(n, "week"), short_list(days));
  }
  if (rule.kind == "yearly") return every(n, "year") + date_part(first_date);
  if (rule.kind == "monthly_day") return fmt::format("{} on {}", every(n, "month"), which_day(rule.month_day));
  if (rule.kind == "monthly_nth") {
    // Only the first listed day is named, as monthly_step also uses only the first.
    const char* day = days.empty() ? "day" : kFullDays[static_cast<std::size_t>(days[0])];
    return fmt::format("{} on the {} {}", every(n, "month"), which_nth(rule.nth), day);
  }
  return "Repeats";
}

}  // namespace tasks
