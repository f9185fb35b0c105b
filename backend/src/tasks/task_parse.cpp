/*
 * Turns a typed phrase, plus today's date and the current time as text, into a `ParsedWhen` whose
 * dates, times and repeat rule are text too. `parse_when` first checks the two texts with
 * `read_date` and `read_time`, then hands the values to `task_dates::parse` and rewrites what was
 * found through the small formatters. A line that opens like a reminder is reshaped as the very
 * last step. Text that cannot be read comes back as a sentence inside the result's variant, not as
 * an exception.
 */
#include "tasks/task_parse.hpp"

#include <fmt/format.h>

#include <chrono>

#include "common/utf8.hpp"
#include "tasks/task_dates_driver.hpp"

namespace task_parse {
namespace {

using task_dates::Civil;
using task_dates::Hm;

constexpr std::string_view kDateForm = "The date must look like 2026-10-13.";
constexpr std::string_view kNotADate = "That is not a real date.";
constexpr std::string_view kTimeForm = "The time must look like 15:00.";
constexpr std::string_view kNotATime = "That is not a real time.";
// The years a stored date can hold.
constexpr std::uint64_t kLastYear = 9999;

// A decimal number of at most `max` with an optional leading "+", and nothing else.
std::optional<std::uint64_t> read_number(std::string_view part, std::uint64_t max) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the value never grows far past `max` and cannot overflow with
    // the limits used here: "300" against 255 goes 3, 30, 300 and gives none.
    if (value > max) return std::nullopt;
  }
  return value;
}

// Empty parts are kept, so "2026--13" gives three parts with an empty middle one, which
// `read_number` then refuses. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    std::size_t found = text.find(at, from);
    if (found == std::string_view::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, found - from));
    from = found + 1;
  }
}

std::string date_text(const Civil& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }
std::string time_text(const Hm& t) { return fmt::format("{:02}:{:02}", t.hour, t.minute); }

std::vector<std::string> date_texts(const std::optional<std::vector<Civil>>& dates) {
  std::vector<std::string> out;
  if (dates) {
    for (const auto& d : *dates) out.push_back(date_text(d));
  }
  return out;
}

// Sets `unsure` when no choice fits but never clears it, so a doubt the caller already had
// survives.
std::optional<std::string> reminder_choice(const task_dates::Remind& remind, bool& unsure) {
  using Kind = task_dates::Remind::Kind;
  switch (remind.kind) {
    case Kind::None: return "none";
    case Kind::AtTime: return "at_time";
    case Kind::DayBefore: return "day_before";
    case Kind::Before: break;
  }
  // A lead is matched exactly, not rounded: 60 gives "1_hour_before", while 45 gives no choice and
  // marks the result unsure.
  switch (remind.minutes) {
    case 5: return "5_min_before";
    case 10: return "10_min_before";
    case 15: return "15_min_before";
    case 30: return "30_min_before";
    case 60: return "1_hour_before";
    case 120: return "2_hours_before";
    default: unsure = true; return std::nullopt;
  }
}

tasks::Repeat repeat_out(const task_dates::Repeat& rule) {
  static constexpr std::string_view kKinds[] = {"daily", "weekdays", "weekly", "monthly_day", "monthly_nth", "yearly"};
  static constexpr std::string_view kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  tasks::Repeat out;
  // The rule's number is the index into `kKinds`, so the order of that table matters: 0 is
  // "daily", 5 is "yearly", and 6 or more falls back to "daily".
  out.kind = rule.kind < 6 ? kKinds[rule.kind] : "daily";
  out.every = rule.every == 0 ? 1 : rule.every;
  if (!rule.days.empty()) {
    std::string days;
    for (auto day : rule.days) {
      if (!days.empty()) days += ',';
      days += kDays[static_cast<int>(day)];
    }
    out.by_day = days;
  }
  if (rule.month_day) out.month_day = *rule.month_day;
  if (rule.nth) out.nth = *rule.nth;
  out.anchor = rule.after_done ? "after_done" : "catch_up";
  if (rule.until) out.until_date = date_text(*rule.until);
  return out;
}

// A reminder line: the deadline read in it becomes the moment of the reminder.
void make_reminder(ParsedWhen& out) {
  out.kind = "reminder";
  // A reminder is a moment, so a length is dropped and a lead time read from the phrase is
  // replaced by "at_time".
  out.duration_min.reset();
  out.reminder = "at_time";
  if (!out.deadline_date) return;
  if (!out.due_date) {
    out.due_date = out.deadline_date;
    out.due_time = out.deadline_time;
    out.half_implied = out.deadline_half_implied;
    out.ambiguous = out.deadline_ambiguous;
  } else {
    // With both a due date and a deadline the due date stays, the deadline is dropped below, and
    // the result is marked unsure.
    out.unsure = true;
  }
  out.deadline_date.reset();
  out.deadline_time.reset();
  out.deadline_ambiguous.clear();
  out.deadline_half_implied = false;
}

}  // namespace

std::variant<Civil, std::string> read_date(std::string_view text) {
  auto parts = split(utf8::trim_white_space(text), '-');
  if (parts.size() != 3) return std::string(kDateForm);
  // The limits make the casts below lossless: the year fits 32 signed bits, month and day fit 8
  // bits. A number past its limit gets the form sentence, so month 300 is a wrong form, while year
  // 10000 is no real date.
  auto year = read_number(parts[0], 2147483647);
  auto month = read_number(parts[1], 255);
  auto day = read_number(parts[2], 255);
  if (!year || !month || !day) return std::string(kDateForm);
  if (*year > kLastYear) return std::string(kNotADate);
  auto date = Civil::make(static_cast<std::int32_t>(*year), static_cast<std::uint8_t>(*month),
                          static_cast<std::uint8_t>(*day));
  if (!date) return std::string(kNotADate);
  return *date;
}

std::variant<Hm, std::string> read_time(std::string_view text) {
  std::string_view trimmed = utf8::trim_white_space(text);
  std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return std::string(kTimeForm);
  auto hour = read_number(trimmed.substr(0, colon), 255);
  // Only the first colon splits, so "15:00:30" leaves "00:30" as the minute and is refused. Single
  // digits pass: "9:5" is 09:05.
  auto minute = read_number(trimmed.substr(colon + 1), 255);
  if (!hour || !minute) return std::string(kTimeForm);
  if (*hour > 23 || *minute > 59) return std::string(kNotATime);
  return Hm{static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute)};
}

bool reads_as_reminder(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t at = 0;
    if (!utf8::is_white_space(utf8::decode(rest, at))) break;
    rest.remove_prefix(at);
  }
  // Only the first few characters decide, so only those are lower-cased.
  std::string lowered;
  // 16 bytes is the length of the longest opening below, "remind me about "; a longer opening
  // would need a higher limit.
  for (std::size_t at = 0; at < rest.size() && lowered.size() < 16;) utf8::append_lower(lowered, utf8::decode(rest, at));
  // The closing space keeps "remind me today" from matching "remind me to ".
  for (std::string_view start : {"remind me to ", "remind me about ", "reminder:", "reminder to "}) {
    if (std::string_view(lowered).starts_with(start)) return true;
  }
  return false;
}

namespace {

std::int64_t clock_minute() {
  return std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

Result parse_when(std::string_view text, std::string_view today_text, std::string_view time_text_in) {
  return parse_when(text, today_text, time_text_in, clock_minute());
}

Result parse_when(std::string_view text, std::string_view today_text, std::string_view time_text_in,
                  std::int64_t clock_utc) {
  // The date is judged first, so when both texts are bad the caller gets the sentence about the
  // date.
  auto today = read_date(today_text);
  if (auto* failure = std::get_if<std::string>(&today)) return *failure;
  auto now = read_time(time_text_in);
  if (auto* failure = std::get_if<std::string>(&now)) return *failure;

  task_dates::Found found =
      task_dates::parse(text, std::get<Civil>(today), std::get<Hm>(now), task_dates::ParseOptions{}, clock_utc);
  ParsedWhen out;
  // Must come before `reminder_choice`, which may raise this flag; copied afterwards, it would
  // overwrite that doubt.
  out.unsure = found.unsure;
  if (found.remind) out.reminder = reminder_choice(*found.remind, out.unsure);
  if (found.due_date) out.due_date = date_text(*found.due_date);
  if (found.due_time) out.due_time = time_text(*found.due_time);
  if (found.deadline_date) out.deadline_date = date_text(*found.deadline_date);
  if (found.deadline_time) out.deadline_time = time_text(*found.deadline_time);
  if (found.repeat) out.repeat = repeat_out(*found.repeat);
  out.duration_min = found.duration_min;
  out.title = std::move(found.title);
  out.leftover = std::move(found.leftover);
  out.rolled_forward = found.rolled_forward;
  out.half_implied = found.half_implied;
  out.deadline_half_implied = found.deadline_half_implied;
  out.ambiguous = date_texts(found.ambiguous);
  out.deadline_ambiguous = date_texts(found.deadline_ambiguous);
  for (const auto& span : found.spans) {
    out.spans.push_back(SpanOut{span.start, span.end, std::string(task_dates::span_kind_name(span.kind)), span.certain});
  }
  // Comes last because it moves fields filled above, and it tests the text as typed, not the title
  // left after parsing.
  if (reads_as_reminder(text)) make_reminder(out);
  return out;
}

}  // namespace task_parse
