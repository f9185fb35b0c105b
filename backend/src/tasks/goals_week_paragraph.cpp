// The week report in words: up to six fixed sentences filled from the report's figures, in plain English.
#include <algorithm>
#include <array>

#include "common/civil_days.hpp"
#include "tasks/goals.hpp"
#include "tasks/goals_week.hpp"
#include "tasks/tasks_days.hpp"

namespace goals {
namespace {

// Indexed from zero, so a month number from 1 to 12 has to be lowered by one before the lookup.
constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};

std::string was_were(std::int64_t count) { return count == 1 ? "was" : "were"; }
std::string is_are(std::int64_t count) { return count == 1 ? "is" : "are"; }
std::string digits(std::int64_t count) { return std::to_string(count); }

// Only "other" needs a date. Any value except "last" and "other", the empty default included,
// reads as "this week". A week_start that gives no day number falls back to "in that week" rather
// than failing the whole report.
std::string week_phrase(const WeekReport& report) {
  if (report.relative == "last") return "last week";
  if (report.relative != "other") return "this week";
  const auto monday = tasks::day_number(report.week_start);
  if (!monday) return "in that week";
  const vx::CivilDate date = vx::civil_from_days(*monday);
  // "Mon" is fixed text because week_start is the Monday of its week.
  return "in the week of Mon " + std::to_string(date.day) + " " + kMonths[date.month - 1];
}

// The cases run from narrow to wide. The two for a single task must come before the general ones,
// or one finished task would read "1 tasks" and "all of them". With 5 scheduled and 3 done, every
// special case is passed over and the last line gives "You scheduled 5 tasks this week and
// finished 3."
std::string scheduled_sentence(const WeekReport& report, const std::string& week) {
  const std::int64_t scheduled = report.scheduled, done = report.done;
  // Saying that none was finished is right only because done is part of scheduled, so zero
  // scheduled means zero done.
  if (scheduled == 0) return "No task had a day " + week + ", and none was finished.";
  if (scheduled == 1 && done == 1) return "You scheduled 1 task " + week + " and finished it.";
  if (scheduled == 1 && done == 0) return "You scheduled 1 task " + week + ", and it was not finished.";
  if (done == scheduled) return "You scheduled " + digits(scheduled) + " tasks " + week + " and finished all of them.";
  if (done == 0) return "You scheduled " + digits(scheduled) + " tasks " + week + ", and none were finished.";
  return "You scheduled " + digits(scheduled) + " tasks " + week + " and finished " + digits(done) + ".";
}

// Expects done to be at least 1 and to equal the sum of the three began counts; week_paragraph
// calls it only then.
std::string began_sentence(const WeekReport& report) {
  const std::int64_t done = report.done;
  if (done == 1) {
    if (report.logged_afterwards == 1) return "It was logged afterwards.";
    if (report.came_up_that_day == 1) return "It came up that day.";
    return "It was planned ahead.";
  }
  std::vector<std::string> parts;
  if (report.planned_ahead > 0) parts.push_back(digits(report.planned_ahead) + " " + was_were(report.planned_ahead) + " planned ahead");
  if (report.came_up_that_day > 0) parts.push_back(digits(report.came_up_that_day) + " came up that day");
  if (report.logged_afterwards > 0) {
    parts.push_back(digits(report.logged_afterwards) + " " + was_were(report.logged_afterwards) + " logged afterwards");
  }
  // With a single part, one kind covers every finished task, so the count equal to done names it.
  // Two tasks planned ahead give "Both were planned ahead.", three give "All 3 were planned
  // ahead."
  if (parts.size() <= 1) {
    const std::string how = report.planned_ahead == done     ? "were planned ahead"
                            : report.came_up_that_day == done ? "came up that day"
                                                              : "were logged afterwards";
    return done == 2 ? "Both " + how + "." : "All " + digits(done) + " " + how + ".";
  }
  std::string list;
  // Stops before the last part, which is joined with "and" instead of a comma. With 6 done, split
  // 3, 2 and 1, the result is "Of the 6, 3 were planned ahead, 2 came up that day and 1 was logged
  // afterwards."
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) list += (i ? ", " : "") + parts[i];
  return "Of the " + digits(done) + ", " + list + " and " + parts.back() + ".";
}

// Works from done_by_day and not from busiest_day, because a single day cannot show a tie. A
// highest count below 2 says nothing worth telling. Counts of 3, 0, 3, 1, 0, 0, 0 name the first
// and third day with "3 each"; a tie of three or more days gives no sentence.
std::optional<std::string> busiest_sentence(const WeekReport& report) {
  std::int64_t highest = 0;
  for (const DayCount& day : report.done_by_day) highest = std::max(highest, day.count);
  if (highest < 2) return std::nullopt;
  std::vector<std::string> days;
  for (const DayCount& day : report.done_by_day) {
    if (day.count == highest) days.push_back(day.weekday);
  }
  if (days.size() == 1) return days[0] + " had the most finished tasks, " + digits(highest) + ".";
  if (days.size() == 2) return days[0] + " and " + days[1] + " had the most finished tasks, " + digits(highest) + " each.";
  return std::nullopt;
}

// Tasks without a category are left out, even when they are the largest group. Only the first two
// named entries are compared, so by_category must arrive with the highest count first. A tie at
// the top, or a top count below 2, gives no sentence.
std::optional<std::string> category_sentence(const WeekReport& report) {
  std::vector<const planning::CategoryCount*> named;
  for (const auto& entry : report.by_category) {
    if (entry.name) named.push_back(&entry);
  }
  if (named.empty() || named[0]->count < 2) return std::nullopt;
  if (named.size() > 1 && named[0]->count <= named[1]->count) return std::nullopt;
  return *named[0]->name + " had the most of any category, " + digits(named[0]->count) + ".";
}

}  // namespace

std::string word(std::int64_t count) {
  static constexpr std::array<const char*, 11> kWords = {"none", "one", "two",   "three", "four", "five",
                                                         "six",  "seven", "eight", "nine",  "ten"};
  // The range test comes before the cast, so a negative count is written in digits and never
  // becomes an index.
  return count >= 0 && count <= 10 ? kWords[static_cast<std::size_t>(count)] : digits(count);
}

// Sentences are added in reading order: what was scheduled, what became of the unfinished tasks,
// how the finished ones began, then the busiest day and the leading category.
std::string week_paragraph(const WeekReport& report) {
  const std::string week = week_phrase(report);
  std::vector<std::string> sentences{scheduled_sentence(report, week)};
  if (report.scheduled == 0) return sentences[0];
  if (report.done < report.scheduled) {
    // "Next week" is true only when the report is about the current week; for an earlier one it
    // would point the reader to the wrong week.
    const std::string next = report.relative == "last" || report.relative == "other" ? "another week" : "next week";
    // Appears whenever something is unfinished, even if both counts are zero: "none" takes "were",
    // as in "One moved to next week and none were dropped."
    sentences.push_back(cap(word(report.moved_to_next_week)) + " moved to " + next + " and " + word(report.dropped) +
                        " " + was_were(report.dropped) + " dropped.");
    if (report.still_open > 0) {
      const std::string open = cap(word(report.still_open));
      sentences.push_back(report.complete ? open + " " + was_were(report.still_open) + " still open when the week ended."
                                          : open + " " + is_are(report.still_open) + " still open.");
    }
  }
  if (report.done >= 1) sentences.push_back(began_sentence(report));
  // One finished task has no busiest day or leading category to speak of, so both comparisons wait
  // for two.
  if (report.done >= 2) {
    if (auto busiest = busiest_sentence(report)) sentences.push_back(std::move(*busiest));
    if (auto category = category_sentence(report)) sentences.push_back(std::move(*category));
  }
  std::string out;
  for (const std::string& sentence : sentences) out += (out.empty() ? "" : " ") + sentence;
  return out;
}

}  // namespace goals
