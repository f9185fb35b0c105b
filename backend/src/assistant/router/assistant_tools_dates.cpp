// The one wording of days, times and lengths in every assistant answer, card and question, and the reading of
// a named period for the read jobs. Pure: the caller always passes today's day number.
#include <array>

#include "assistant/router/assistant_tools.hpp"
#include "common/civil_days.hpp"
#include "common/time_text.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "tasks/task_parse.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_tools {
namespace {

constexpr std::array<const char*, 7> kWeekdayShort = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kWeekdayFull = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonthShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kMonthFull = {"January", "February", "March",     "April",   "May",      "June",
                                                    "July",    "August",   "September", "October", "November", "December"};

// Day 0 is a Thursday, so adding 4 lands on index 4 of the Sunday-first tables. The floor
// remainder keeps days before day 0 inside 0 to 6: day -5 gives -1, which becomes 6, a Saturday.
std::size_t weekday_of(std::int64_t day) { return static_cast<std::size_t>(vx::floor_mod(day + 4, 7)); }

// Brings a minute outside the day back onto the clock face: 1500 becomes 60, and -30 becomes 1410.
std::int64_t minute_in_day(std::int64_t minute) { return vx::floor_mod(minute, 1440); }

std::string two(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Text without the suffix comes back unchanged, which lets clock_range strip both day halves one
// after the other without asking which is there.
std::string strip_suffix(std::string text, std::string_view suffix) {
  if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    text.resize(text.size() - suffix.size());
  return text;
}

std::int64_t first_of_month(std::int64_t year, unsigned month) { return vx::days_from_civil(year, month, 1); }
// The last day is the day before the next month's first, so month lengths and leap years need no
// table. December steps into January of the next year, because there is no month 13 to ask for.
std::int64_t last_of_month(std::int64_t year, unsigned month) {
  return month == 12 ? vx::days_from_civil(year + 1, 1, 1) - 1 : vx::days_from_civil(year, month + 1, 1) - 1;
}

// The month must be 1 to 12, since it indexes the name table directly. The label is worded to
// follow on in a sentence, such as "in September".
Period whole_month(std::int64_t year, unsigned month) {
  return {first_of_month(year, month), last_of_month(year, month), std::string("in ") + kMonthFull[month - 1]};
}

// The month a word names (full name, or exactly its first three letters), in calendar order; 0 for none.
unsigned named_month(std::string_view lower) {
  // Splits on anything that is not a letter or digit, so "september?" still yields the bare word.
  // decode moves `at` past a whole character, and the bytes from `from` to `at` are copied
  // together, so a multi-byte character is never split.
  const std::vector<std::string> words = [&] {
    std::vector<std::string> out;
    std::string word;
    for (std::size_t at = 0; at < lower.size();) {
      const std::size_t from = at;
      if (utf8::is_alphanumeric(utf8::decode(lower, at))) {
        word.append(lower, from, at - from);
      } else if (!word.empty()) {
        out.push_back(std::move(word));
        word.clear();
      }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
  }();
  // The months are the outer loop, so the earliest in the calendar wins and not the first one
  // spoken: "march or january" gives 1. "sept" gives 0, being neither the full name nor three
  // letters long.
  for (unsigned m = 1; m <= 12; ++m) {
    const std::string full = utf8::lower(kMonthFull[m - 1]);
    for (const std::string& w : words)
      if (w == full || (w.size() == 3 && full.compare(0, 3, w) == 0)) return m;
  }
  return 0;
}

}  // namespace

// The year appears only when it differs from today's, so 2 January 2026 reads "Fri 2 Jan" during
// 2026 and "Fri 2 Jan 2026" when seen from 2025.
std::string short_date(std::int64_t day, std::int64_t today) {
  const vx::CivilDate date = vx::civil_from_days(day);
  std::string out = std::string(kWeekdayShort[weekday_of(day)]) + " " + std::to_string(date.day) + " " +
                    kMonthShort[date.month - 1];
  if (date.year != vx::civil_from_days(today).year) out += " " + std::to_string(date.year);
  return out;
}

std::string long_date(std::int64_t day) {
  const vx::CivilDate date = vx::civil_from_days(day);
  return std::string(kWeekdayFull[weekday_of(day)]) + " " + std::to_string(date.day) + " " + kMonthFull[date.month - 1];
}

// Tomorrow carries its date as well, while yesterday and today stand alone. Any other day is just
// its short date.
std::string day_words(std::int64_t day, std::int64_t today) {
  const std::int64_t difference = day - today;
  if (difference == -1) return "Yesterday";
  if (difference == 0) return "Today";
  if (difference == 1) return "Tomorrow, " + short_date(day, today);
  return short_date(day, today);
}

std::string clock(std::int64_t minute) { return time_text::of_minute(minute); }

// The 24-hour form, wrapped to one day first: 1445 gives "00:05".
std::string clock_hm(std::int64_t minute) {
  const std::int64_t m = minute_in_day(minute);
  return two(m / 60) + ":" + two(m % 60);
}

// The first time loses its AM or PM when both ends share the same half of the day: 540 for 60
// minutes ends at 600, both before 720, so only the end keeps its marker. 690 for 60 minutes
// crosses noon and keeps both. A range of 1440 minutes or more from a start within the day also
// keeps both, since equal halves would then hide the change of day.
std::string clock_range(std::int64_t start, std::int64_t length) {
  std::string from = clock(start);
  const std::string to = clock(start + length);
  const bool same_half = (minute_in_day(start) < 720) == (minute_in_day(start + length) < 720);
  const bool within_day = start + length < minute_in_day(start) + 1440;
  if (same_half && within_day) from = strip_suffix(strip_suffix(from, " AM"), " PM");
  return from + " to " + to;
}

std::string box_clock(std::int64_t day, std::int64_t minute, std::optional<std::int64_t> length) {
  // Across a daylight change too; a zone that cannot be read keeps the clock even, whatever offset stands in.
  const auto span = time_zone::wall_clock_span(day * 1440 + minute, length.value_or(0), 0);
  // Back from an absolute minute to one counted from `day`. The length shown is the distance
  // between the two converted ends and not `length` itself, so the printed end follows the clock.
  // Without a length the span is empty and only its start is used.
  const std::int64_t start = span.start - day * 1440;
  return length ? clock_range(start, span.end - span.start) : clock(start);
}

// Zero gives an empty string, and whole hours leave the minutes out: 60 is "1 hour", 90 is "1 hour
// 30 minutes".
std::string length_words(std::int64_t minutes) {
  const std::int64_t hours = minutes / 60, rest = minutes % 60;
  const std::string minute_part = std::to_string(rest) + (rest == 1 ? " minute" : " minutes");
  if (hours == 0) return rest != 0 ? minute_part : "";
  std::string out = hours == 1 ? "1 hour" : std::to_string(hours) + " hours";
  if (rest != 0) out += " " + minute_part;
  return out;
}

// The size is tested first, so the fixed positions read below exist. "09:30" gives 570, while
// "9:30" and "24:00" give none.
std::optional<std::int64_t> valid_time(std::string_view time) {
  if (time.size() != 5 || time[2] != ':') return std::nullopt;
  for (std::size_t i : {0, 1, 3, 4})
    if (time[i] < '0' || time[i] > '9') return std::nullopt;
  const int hour = (time[0] - '0') * 10 + (time[1] - '0'), minute = (time[3] - '0') * 10 + (time[4] - '0');
  if (hour > 23 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

// Without a readable date there are no words at all, but an unreadable time only counts as no
// time. A day with a length and no time gets the length in words, as in "Today, 1 hour 30
// minutes".
std::optional<std::string> when_words(const std::optional<std::string>& date, const std::optional<std::string>& time,
                                      std::optional<std::int64_t> length, std::int64_t today) {
  if (!date) return std::nullopt;
  const auto day = tasks::day_number(*date);
  if (!day) return std::nullopt;
  const std::string day_part = day_words(*day, today);
  const auto minute = time ? valid_time(*time) : std::nullopt;
  // A stored length of zero or less is treated as none, so it prints neither an empty range nor a
  // trailing comma.
  const bool has_length = length && *length > 0;
  if (minute) return day_part + ", " + box_clock(*day, *minute, has_length ? length : std::nullopt);
  if (has_length) return day_part + ", " + length_words(*length);
  return day_part;
}

// The due date comes first; the deadline is used only when the due date is missing or does not
// read.
std::string task_when(const tasks::Task& task, std::int64_t today) {
  const bool open = task.status != "done" && task.status != "removed";
  if (task.due_date) {
    if (const auto due = tasks::day_number(*task.due_date)) {
      // An open task past its day shows just that day, without time or length. A done or removed
      // task falls through to the ordinary wording, because it is no longer late.
      if (open && *due < today) return "Was due " + short_date(*due, today);
      // The dereference holds because this same date has just been read; when_words returns none
      // only for a missing or unreadable date.
      return *when_words(task.due_date, task.due_time, task.timebox_min, today);
    }
  }
  if (task.deadline_date) {
    if (const auto deadline = tasks::day_number(*task.deadline_date)) {
      const auto minute = task.deadline_time ? valid_time(*task.deadline_time) : std::nullopt;
      const std::string time_part = minute ? ", " + clock(*minute) : "";
      const char* lead = open && *deadline < today ? "Deadline was" : "Deadline";
      return std::string(lead) + " " + short_date(*deadline, today) + time_part;
    }
  }
  return "No date";
}

// The fixed phrases are tried first, then month names, and only then the general date parser, so
// the first rule that fits decides. Periods that are still running end today.
std::optional<Period> read_period(std::string_view words, const reminders::Ctx& ctx) {
  const std::string lower = utf8::lower(utf8::trim_white_space(words));
  if (lower.empty()) return std::nullopt;
  const std::int64_t today = ctx.day;
  // Days since Monday: the remainder is 0 on a Monday and 6 on a Sunday, so a Sunday belongs to
  // the week that began six days earlier.
  const std::int64_t monday = today - vx::floor_mod(today + 3, 7);
  const vx::CivilDate now = vx::civil_from_days(today);
  auto contains = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (contains("last week") || contains("previous week")) return Period{monday - 7, monday - 1, "last week"};
  if (contains("this week")) return Period{monday, today, "this week"};
  if (contains("last month") || contains("previous month")) {
    // In January the previous month is December of the year before.
    return now.month == 1 ? whole_month(now.year - 1, 12) : whole_month(now.year, now.month - 1);
  }
  if (contains("this month")) return Period{first_of_month(now.year, now.month), today, "this month"};
  if (contains("yesterday")) return Period{today - 1, today - 1, "yesterday"};
  if (contains("today")) return Period{today, today, "today"};
  // A month later in the calendar than the current one must mean last year: asked in March,
  // "september" is last year's. The current month by name covers the whole month, unlike "this
  // month", which stops at today.
  if (const unsigned month = named_month(lower))
    return whole_month(month <= now.month ? now.year : now.year - 1, month);
  const auto reading = task_parse::parse_when(words, tasks::date_text(today), "00:00");
  if (const auto* parsed = std::get_if<task_parse::ParsedWhen>(&reading); parsed && parsed->due_date) {
    if (auto day = tasks::day_number(*parsed->due_date)) {
      // These periods look back, so a day after today moves one week earlier: on a Wednesday, a
      // reading two days ahead becomes the Friday five days ago.
      if (*day > today) *day -= 7;
      return Period{*day, *day, "on " + short_date(*day, today)};
    }
  }
  return std::nullopt;
}

}  // namespace assistant_tools
