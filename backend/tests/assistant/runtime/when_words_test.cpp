// The readers of dates, clock times, lengths, priorities and reminders in the runtime tools' arguments.
#include <gtest/gtest.h>

#include "assistant/runtime/assistant_tools2.hpp"
#include "tasks/tasks_days.hpp"

namespace {

using namespace assistant_tools2;

// Every relative word in these tests is counted from this fixed moment, so the results do not
// depend on the real clock. The minute is counted from midnight, 540 here.
reminders::Ctx monday_at_nine() {
  reminders::Ctx context;
  context.day = *tasks::day_number("2026-10-12");  // a Monday
  context.minute = 9 * 60;
  return context;
}

// Chooses by index and not by type, because some readers return two strings, one for the value and
// one for the refusal, and std::get by type does not compile for those. An accepted answer gives
// an empty string.
template <class A, class B>
std::string refusal_of(const std::variant<A, B>& answer) {
  return answer.index() == 1 ? std::get<1>(answer) : "";
}

TEST(WhenWords, DatesAndTimes) {
  const auto context = monday_at_nine();
  struct Case {
    const char* text;
    std::optional<std::string> date, time;
  };
  // The time may follow a space, a comma or a T. Text after the date that is no time is dropped
  // and the date kept, as in "2026-10-16 whenever". From Monday the 12th, "fri" is the 16th.
  for (const Case& c : {Case{"2026-10-16", "2026-10-16", std::nullopt}, Case{" 2026-10-16T16:00", "2026-10-16", "16:00"},
                        Case{"2026-10-16, 4pm", "2026-10-16", "16:00"}, Case{"2026-10-16 whenever", "2026-10-16", std::nullopt},
                        Case{"tomorrow", "2026-10-13", std::nullopt}, Case{"fri 4pm", "2026-10-16", "16:00"}}) {
    auto read = read_when(context, c.text);
    // Must stop the test on a refusal, since std::get<When> below would throw.
    ASSERT_EQ(read.index(), 0u) << c.text << ": " << refusal_of(read);
    EXPECT_EQ(std::get<When>(read).date, c.date) << c.text;
    EXPECT_EQ(std::get<When>(read).time, c.time) << c.text;
  }
  EXPECT_EQ(refusal_of(read_when(context, "  purple  ")),
            "I could not read \"purple\" as a date. Use a day like 2026-10-16, or words like tomorrow or Fri 4pm.");
  // The quoted text is cut to 40 characters, 37 plus three dots.
  EXPECT_EQ(unreadable(std::string(50, 'x')), "I could not read \"" + std::string(37, 'x') +
                                                  "...\" as a date. Use a day like 2026-10-16, or words like tomorrow "
                                                  "or Fri 4pm.");
  EXPECT_TRUE(std::get<When>(read_when(context, "every monday")).repeat);

  EXPECT_EQ(clock_text("16:00"), "16:00");
  EXPECT_EQ(clock_text("9:05"), "09:05");
  // A single digit is padded on either side of the colon, so "9:5" is five past nine, not ten to
  // ten.
  EXPECT_EQ(clock_text("9:5"), "09:05");
  // clock_text takes only the 24-hour form with a colon, up to 23:59. Words like "4pm" are left to
  // read_clock.
  EXPECT_EQ(clock_text("4:30pm"), std::nullopt);
  EXPECT_EQ(clock_text("24:00"), std::nullopt);
  EXPECT_EQ(clock_text("1600"), std::nullopt);
  EXPECT_EQ(std::get<0>(read_clock(context, "4pm")), "16:00");
  EXPECT_EQ(refusal_of(read_clock(context, "teatime-ish")),
            "I could not read \"teatime-ish\" as a time. Use a 24-hour time like 16:00, or words like 4pm.");

  // The same task is filled in step by step: a deadline shows only while there is no due date, and
  // a due time is added after the due date.
  tasks::Task task;
  EXPECT_EQ(when_of(task), "");
  task.deadline_date = "2026-10-20";
  EXPECT_EQ(when_of(task), "deadline 2026-10-20");
  task.due_date = "2026-10-16";
  EXPECT_EQ(when_of(task), "2026-10-16");
  task.due_time = "09:00";
  EXPECT_EQ(when_of(task), "2026-10-16 09:00");
}

TEST(WhenWords, Lengths) {
  const std::string refused = "length_min must be a number of minutes from 1 to 1440, like 30.";
  struct Case {
    const char* text;
    std::variant<std::int64_t, std::string> result;
  };
  // A bare number is minutes. A range gives its longer end, wherever it stands: "30-45 min" is 45
  // and "2h-90m" is 120, not 90. Digits split by a space are joined, so "1 30" is 130, while "1h
  // 30" is 60 + 30 = 90. The limits hold after conversion: "24 hours" is just allowed at 1440, and
  // "0.4" falls below 1.
  const Case cases[] = {
      {"30", 30},           {"1h 30", 90},         {"1.5 hours", 90},   {"45 min", 45},    {"30-45 min", 45},
      {"1 to 2 hours", 120}, {"2h-90m", 120},      {"1 30", 130},       {"0.4", refused},  {"1441", refused},
      {"1.2.3", refused},   {"lots", refused},     {"2 days", refused}, {"1 week", refused}, {"24 hours", 1440},
  };
  for (const Case& c : cases) EXPECT_EQ(norm_length(c.text), c.result) << c.text;
}

TEST(WhenWords, PrioritiesAndReminders) {
  EXPECT_EQ(norm_priority(" P1 "), "high");
  EXPECT_EQ(norm_priority("normal"), "medium");
  EXPECT_EQ(norm_priority("later"), "low");
  // An unknown word and an empty one both give no priority, not a default one.
  EXPECT_EQ(norm_priority("soonish"), std::nullopt);
  EXPECT_EQ(norm_priority(""), std::nullopt);

  const std::string refused =
      "I could not read that reminder. Use words like \"5 min before\", \"1 hour before\", \"day before\", \"at time\" "
      "or \"none\".";
  struct Case {
    const char* text;
    const char* name;  // empty: refused
  };
  // A bare number is minutes, and a length between two choices takes the shorter: 45 gives 30
  // minutes, 90 one hour, 3 hours two. "1440" is exactly a day, but "48 hours" is refused, not
  // lowered to a day. "11 days before" must not be taken for the "1 day before" inside it, and a
  // number too long for 64 bits is refused too.
  const Case cases[] = {
      {"", "none"},        {"No reminder", "none"},       {"day-before", "day_before"}, {"a day before", "day_before"},
      {"1 day before", "day_before"}, {"at_time", "at_time"}, {"when it starts", "at_time"}, {"5 min before", "5_min_before"},
      {"an hour before", "1_hour_before"}, {"2 hours", "2_hours_before"}, {"45 minutes", "30_min_before"},
      {"90", "1_hour_before"},   {"3 hours", "2_hours_before"}, {"0", "at_time"}, {"1440", "day_before"},
      {"soon", ""},        {"48 hours", ""},              {"2 days before", ""},        {"11 days before", ""},
      {"99999999999999999999 min", ""},
  };
  for (const Case& c : cases) {
    auto answer = norm_reminder(c.text);
    // Both alternatives are strings, so the expected value has to name index 0. Comparing the text
    // alone could not tell an accepted name from a refusal.
    if (*c.name)
      EXPECT_EQ(answer, (std::variant<std::string, std::string>(std::in_place_index<0>, c.name))) << c.text;
    else
      EXPECT_EQ(refusal_of(answer), refused) << c.text;
  }
}

}  // namespace
