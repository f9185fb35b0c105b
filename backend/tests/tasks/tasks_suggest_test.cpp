/*
 * Checks the wording of days and times, and the start time proposed for a task with a deadline.
 * The tests are tables of inputs and exact expected texts, with the current time passed in as a
 * UTC string plus an offset in minutes, so the results do not depend on the machine's clock. The
 * suggestion tests cover both outcomes that come back as JSON, a start or too little time, and the
 * bad inputs that throw vx::Failure.
 */
#include "tasks/tasks_suggest.hpp"

#include <gtest/gtest.h>

#include "common/failure.hpp"
#include "tasks/reminders_phrases.hpp"
#include "tasks/tasks_days.hpp"

namespace {

// The half minute matters: a start at 14:02 is still accepted, so the present is taken as the
// whole minute.
constexpr const char* kNow = "2024-05-06 14:02:30";  // a Monday

TEST(DayPhrases, ClockDayAndDuePhrases) {
  struct Clock { std::int64_t minute; const char* want; };
  // Minutes count from midnight and wrap in both directions: 1440 reads as 0, and -60 as 1380,
  // which is 11:00 PM. Minutes 0 and 720 are the two that must print 12 and not 0.
  for (const Clock& c : {Clock{0, "12:00 AM"}, Clock{60, "1:00 AM"}, Clock{545, "9:05 AM"}, Clock{719, "11:59 AM"},
                         Clock{720, "12:00 PM"}, Clock{780, "1:00 PM"}, Clock{1050, "5:30 PM"},
                         Clock{1439, "11:59 PM"}, Clock{1440, "12:00 AM"}, Clock{-1, "11:59 PM"},
                         Clock{-60, "11:00 PM"}}) {
    EXPECT_EQ(reminders::clock_text(c.minute), c.want) << c.minute;
  }
  const std::int64_t today = *tasks::day_number("2024-05-06");
  struct Day { std::int64_t ahead; const char* want; };
  // The weekday name alone serves for two to six days ahead. At seven it would be today's own
  // weekday, so the date is given, as it is for days before yesterday.
  for (const Day& d : {Day{-2, "Sat 4 May"}, Day{-1, "yesterday"}, Day{0, "today"}, Day{1, "tomorrow"},
                       Day{2, "Wednesday"}, Day{6, "Sunday"}, Day{7, "Mon 13 May"}}) {
    EXPECT_EQ(reminders::day_phrase(today, today + d.ahead), d.want) << d.ahead;
  }
  // Day 0 is 1 January 1970, and 19782 is 29 February 2024. These pin the numbering and the leap
  // day without going through day_number.
  EXPECT_EQ(reminders::day_phrase(100, 0), "Thu 1 Jan");
  EXPECT_EQ(reminders::day_phrase(0, 19782), "Thu 29 Feb");
  // The minute 900 is 15:00. A deadline today shows only its time, one without a time only its
  // day, and any other day shows both.
  EXPECT_EQ(reminders::due_phrase(today, today, 900), "3:00 PM");
  EXPECT_EQ(reminders::due_phrase(today, today, std::nullopt), "today");
  EXPECT_EQ(reminders::due_phrase(today, today + 1, 540), "tomorrow at 9:00 AM");
}

TEST(StartSuggestion, ProposesAStartThatEndsByTheDeadline) {
  struct Row {
    const char* date; const char* time; std::int64_t length; std::int64_t offset;
    const char* json;
  };
  // The start is the deadline less the length, rounded down: 17:00 less 57 minutes is 16:03,
  // offered as 16:00 with the end at 16:57. Where rounding would fall in the past, the current
  // minute is used: 15:04 less 60 is 14:04, offered as 14:02. A deadline of 15:00 would need a
  // start at 14:00, already gone, so it is refused. With an offset of 960 the local time is 06:02
  // on 7 May, so 6 May reads as yesterday; with -900 it is 23:02 on 5 May, so 6 May reads as
  // tomorrow.
  for (const Row& r : {
           Row{"2024-05-06", "17:00", 60, 0,
               R"({"ok":true,"startDate":"2024-05-06","startTime":"16:00","endDate":"2024-05-06","endTime":"17:00",)"
               R"("text":"To finish by 5:00 PM, start at 4:00 PM. Remind me then?"})"},
           Row{"2024-05-06", "17:00", 57, 0,
               R"({"ok":true,"startDate":"2024-05-06","startTime":"16:00","endDate":"2024-05-06","endTime":"16:57",)"
               R"("text":"To finish by 5:00 PM, start at 4:00 PM. Remind me then?"})"},
           Row{"2024-05-06", "15:00", 60, 0,
               R"({"ok":false,"startDate":null,"startTime":null,"endDate":null,"endTime":null,)"
               R"("text":"There is not enough time left to finish by 3:00 PM."})"},
           Row{"2024-05-06", "15:04", 60, 0,
               R"({"ok":true,"startDate":"2024-05-06","startTime":"14:02","endDate":"2024-05-06","endTime":"15:02",)"
               R"("text":"To finish by 3:04 PM, start at 2:02 PM. Remind me then?"})"},
           Row{"2024-05-07", "09:00", 90, 0,
               R"({"ok":true,"startDate":"2024-05-07","startTime":"07:30","endDate":"2024-05-07","endTime":"09:00",)"
               R"("text":"To finish by tomorrow at 9:00 AM, start tomorrow at 7:30 AM. Remind me then?"})"},
           Row{"2024-05-07", "00:30", 60, 0,
               R"({"ok":true,"startDate":"2024-05-06","startTime":"23:30","endDate":"2024-05-07","endTime":"00:30",)"
               R"("text":"To finish by tomorrow at 12:30 AM, start at 11:30 PM. Remind me then?"})"},
           Row{"2024-05-10", "17:30", 60, 0,
               R"({"ok":true,"startDate":"2024-05-10","startTime":"16:30","endDate":"2024-05-10","endTime":"17:30",)"
               R"("text":"To finish by Friday at 5:30 PM, start Friday at 4:30 PM. Remind me then?"})"},
           Row{" 2024-05-20 ", "17:30", 60, 0,
               R"({"ok":true,"startDate":"2024-05-20","startTime":"16:30","endDate":"2024-05-20","endTime":"17:30",)"
               R"("text":"To finish by Mon 20 May at 5:30 PM, start Mon 20 May at 4:30 PM. Remind me then?"})"},
           Row{"2024-05-06", "17:00", 1440, 0,
               R"({"ok":false,"startDate":null,"startTime":null,"endDate":null,"endTime":null,)"
               R"("text":"There is not enough time left to finish by 5:00 PM."})"},
           Row{"2024-05-06", "17:00", 60, 960,
               R"({"ok":false,"startDate":null,"startTime":null,"endDate":null,"endTime":null,)"
               R"("text":"There is not enough time left to finish by yesterday at 5:00 PM."})"},
           // West of UTC the person's today is still the day before.
           Row{"2024-05-06", "09:00", 30, -900,
               R"({"ok":true,"startDate":"2024-05-06","startTime":"08:30","endDate":"2024-05-06","endTime":"09:00",)"
               R"("text":"To finish by tomorrow at 9:00 AM, start tomorrow at 8:30 AM. Remind me then?"})"},
       }) {
    const auto suggestion = tasks::suggest_start(r.date, std::string(r.time), r.length, kNow, r.offset);
    // Compares the dumped text, so the order of the keys and the explicit nulls of a refusal are
    // part of what is checked.
    EXPECT_EQ(tasks::suggested_to_json(suggestion).dump(), r.json) << r.date << " " << r.time << " " << r.length;
  }
}

TEST(StartSuggestion, RefusesInCheckOrder) {
  struct Row {
    const char* now; std::int64_t offset; const char* date; std::optional<std::string> time; std::int64_t length;
    const char* want;
  };
  // Most rows carry further faults that a later check would report, so the message shows which
  // check came first: clock, offset, date, form of the time, missing time, length. An offset of
  // 960 is accepted in the test above, so 961 is just past the limit. A time of blanks counts as
  // missing, while "7:00" is malformed for want of a two-digit hour. Lengths 0 and 1441 lie just
  // outside 1 to 1440.
  for (const Row& r : {
           Row{"2024-05-06T14:02:30", 961, "x", {}, 0, "The computer's clock reading was not understood."},
           Row{kNow, 961, "x", {}, 0, "The computer's time zone was not understood."},
           Row{kNow, -961, "x", {}, 0, "The computer's time zone was not understood."},
           Row{kNow, 0, "2024-02-30", {}, 0, "That date is not a real date."},
           Row{kNow, 0, "2024-05-06", "7:00", 0, "That time is not a real time."},
           Row{kNow, 0, "2024-05-06", {}, 0, "Give the deadline a time first."},
           Row{kNow, 0, "2024-05-06", "  ", 0, "Give the deadline a time first."},
           Row{kNow, 0, "2024-05-06", "17:00", 0, "A time box is between 1 minute and 24 hours."},
           Row{kNow, 0, "2024-05-06", "17:00", 1441, "A time box is between 1 minute and 24 hours."},
       }) {
    try {
      tasks::suggest_start(r.date, r.time, r.length, r.now, r.offset);
      // Reached only when nothing was thrown; without it a row that is wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "accepted: " << r.want;
    } catch (const vx::Failure& failure) {
      EXPECT_STREQ(failure.what(), r.want);
    }
  }
}

}  // namespace
