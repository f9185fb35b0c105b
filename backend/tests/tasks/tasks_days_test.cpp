/*
 * Checks the conversions between date and clock text and whole numbers counted from 1970-01-01,
 * and the rules for comparing and choosing date pairs. The readers answer malformed text with
 * nullopt, while check_now throws a message meant for the user. Writers are checked by reading
 * their output back, and one test compares a range of ten thousand years with the standard
 * library's calendar.
 */
#include "tasks/tasks_days.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "common/failure.hpp"

namespace {

using tasks::DatePair;

TEST(TaskDays, DayNumbersAcceptTheExactFormOnly) {
  struct Row { const char* text; std::optional<std::int64_t> want; };
  // 1970-01-01 is day 0 and earlier days are negative. Signed parts such as "-001" and "+1" have
  // the right width and would pass a lenient number parser, so the reader has to insist on digits.
  for (const Row& r : {Row{"1970-01-01", 0}, Row{"1969-12-31", -1}, Row{"2024-01-01", 19723},
                       Row{"2000-02-29", 11016}, Row{"1900-02-29", {}}, Row{"2023-02-29", {}}, Row{"2024-04-31", {}},
                       Row{"0000-01-01", -719528}, Row{"9999-12-31", 2932896}, Row{"2024-1-05", {}},
                       Row{" 2024-01-05", {}}, Row{"+024-01-05", {}}, Row{"-001-01-05", {}}, Row{"2024-+1-05", {}},
                       Row{"2024/01/05", {}}, Row{"2024-13-01", {}}, Row{"2024-00-10", {}}, Row{"", {}}}) {
    EXPECT_EQ(tasks::day_number(r.text), r.want) << r.text;
  }
}

TEST(TaskDays, ClockTimesAndStamps) {
  struct Time { const char* text; std::optional<std::int64_t> want; };
  for (const Time& r : {Time{"00:00", 0}, Time{"23:59", 1439}, Time{"24:00", {}}, Time{"9:30", {}},
                        Time{"09:60", {}}, Time{"09-30", {}}, Time{"+9:30", {}}}) {
    EXPECT_EQ(tasks::minute_of_day(r.text), r.want) << r.text;
  }
  // The seconds are dropped: 14:05:59 is 14 * 60 + 5 = 845 minutes into day 19792.
  EXPECT_EQ(tasks::stamp_minutes("2024-03-10 14:05:59"), 19792 * 1440 + 845);
  EXPECT_EQ(tasks::stamp_seconds("2024-03-10 14:05:59"), std::int64_t{19792} * 86400 + 845 * 60 + 59);
  // Rounds down before 1970 as well: day -1 and minute 1439 give -1440 + 1439 = -1.
  EXPECT_EQ(tasks::stamp_minutes("1969-12-31 23:59:59"), -1);
  // Both readers must refuse the same texts, including ":+5" for seconds and a trailing space.
  for (const char* bad : {"2024-03-10 14:05:60", "2024-01-01 00:00:+5", "2024-03-10T14:05:59", "2024-03-10 24:00:00",
                          "2024-03-10 14:05", "2024-02-30 10:00:00", "2024-03-10 14:05:59 "}) {
    EXPECT_EQ(tasks::stamp_minutes(bad), std::nullopt) << bad;
    EXPECT_EQ(tasks::stamp_seconds(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(tasks::check_now("2024-03-10 14:05:59"), 19792 * 1440 + 845);
  try {
    tasks::check_now("2024-03-10T14:05:59");
    ADD_FAILURE() << "a T between date and time was accepted";
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "The computer's clock reading was not understood.");
  }
}

TEST(TaskDays, WritersDivideDownwardsAndReadBack) {
  EXPECT_EQ(tasks::stamp_at(0), "1970-01-01 00:00:00");
  // Plain integer division would put -1 on day 0 with a negative minute; rounding down gives day
  // -1, minute 1439.
  EXPECT_EQ(tasks::stamp_at(-1), "1969-12-31 23:59:00");
  EXPECT_EQ(tasks::stamp_at(-1440), "1969-12-31 00:00:00");
  for (std::int64_t stamp : {std::int64_t{-1441}, std::int64_t{0}, std::int64_t{28495200} + 77}) {
    EXPECT_EQ(tasks::stamp_minutes(tasks::stamp_at(stamp)), stamp);
  }
  // Weekdays run from 0 for Monday, so day 0, a Thursday, is 3.
  EXPECT_EQ(tasks::weekday(0), 3);
  EXPECT_EQ(tasks::weekday(-3), 0);
}

// Every day of years 0000 to 9999 writes and reads back, with the standard calendar's date and weekday.
TEST(TaskDays, EveryDayRoundTripsWithTheStandardCalendar) {
  using namespace std::chrono;
  const std::int64_t first = *tasks::day_number("0000-01-01"), last = *tasks::day_number("9999-12-31");
  char want[16];
  for (std::int64_t n = first; n <= last; ++n) {
    const year_month_day ymd{sys_days{days{n}}};
    std::snprintf(want, sizeof want, "%04d-%02u-%02u", int{ymd.year()}, unsigned{ymd.month()}, unsigned{ymd.day()});
    const std::string text = tasks::date_text(n);
    // Stops at the first mismatch; the loop covers 3652425 days and could otherwise report a
    // failure for each.
    ASSERT_EQ(text, want);
    ASSERT_EQ(tasks::day_number(text), n);
    // The ISO encoding runs from 1 for Monday to 7 for Sunday, hence the minus one.
    ASSERT_EQ(static_cast<unsigned>(tasks::weekday(n)), weekday{sys_days{days{n}}}.iso_encoding() - 1);
  }
}

TEST(TaskDays, LaterDueTextAndAnchor) {
  const DatePair may1{"2024-05-01", {}}, may1_nine{"2024-05-01", "09:00"}, may1_half{"2024-05-01", "09:30"};
  const DatePair may2{"2024-05-02", {}}, may1_late{"2024-05-01", "23:00"}, none{};
  // Asks whether the second pair is later than the first. On the same day, a missing time on
  // either side leaves the order open, so the answer is no both ways.
  EXPECT_FALSE(tasks::is_later(may1, may1_nine));
  EXPECT_FALSE(tasks::is_later(may1_nine, may1));
  EXPECT_TRUE(tasks::is_later(may1_nine, may1_half));
  EXPECT_FALSE(tasks::is_later(may2, may1_late));
  EXPECT_TRUE(tasks::is_later(may1_late, may2));
  EXPECT_FALSE(tasks::is_later(none, may2));

  EXPECT_EQ(tasks::due_text("2024-05-01", "09:00"), "2024-05-01 09:00");
  EXPECT_EQ(tasks::due_text("2024-05-01", std::nullopt), "2024-05-01");
  EXPECT_EQ(tasks::due_text(std::nullopt, "09:00"), std::nullopt);

  EXPECT_EQ(tasks::anchor("deadline", may1_nine, may2), may2);
  // Each base falls back to the other pair when its own has no date. A time alone does not count
  // as a date, as the "start" case with just 09:00 shows.
  EXPECT_EQ(tasks::anchor("deadline", may1_nine, none), may1_nine);
  EXPECT_EQ(tasks::anchor("start", may1_nine, may2), may1_nine);
  EXPECT_EQ(tasks::anchor("start", DatePair{{}, "09:00"}, may2), may2);
  EXPECT_FALSE(tasks::anchor("start", none, none).present());
}

}  // namespace
