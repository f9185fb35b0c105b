// The clock text that every store compares its rows by.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "common/civil_days.hpp"
#include "library/insights.hpp"
#include "library/retention.hpp"
#include "support/computer_zone.hpp"

namespace {

// The table pins how cutoff reads its text. A broken date gives no answer, while a missing or
// unreadable time counts as midnight. Zone marks and fractions after the seconds are dropped, and
// a day count of zero or less gives no answer.
TEST(ClockText, CutoffCases) {
  struct Case {
    const char* text;
    std::int64_t days;
    std::optional<std::string> want;
  };
  // Fields past their range carry over instead of being refused. 30 February 2023 counts as 2
  // March, so one day back is 1 March. Hour 25 on 1 May is 01:00 on 2 May, so one day back is 1
  // May 01:00.
  const Case cases[] = {
      {"2024-03-01 10:20:30", 1, "2024-02-29 10:20:30"},
      {"2023-03-01 00:00:00", 1, "2023-02-28 00:00:00"},
      {"2024-05-01 10:00:00", 365, "2023-05-02 10:00:00"},
      {"2024-05-01", 30, "2024-04-01 00:00:00"},
      {"2024-05-01 xx:00:00", 30, "2024-04-01 00:00:00"},
      {"2024-05-01T10:00:00Z", 1, "2024-04-30 10:00:00"},
      {"2024-05-01 10:00:00.123 +00:00", 1, "2024-04-30 10:00:00"},
      {"2023-02-30 00:00:00", 1, "2023-03-01 00:00:00"},
      {"2024-05-01 25:00:00", 1, "2024-05-01 01:00:00"},
      {"2024-05-01 10:00:00", 0, std::nullopt},
      {"2024-05-01 10:00:00", -5, std::nullopt},
      {"2024-5-01 10:00:00", 1, std::nullopt},
      {"hello", 1, std::nullopt},
      // The date must end on a character boundary: "é" straddles byte 10.
      {"2024-05-0\xC3\xA9", 1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retention::cutoff(c.text, c.days), c.want) << c.text << " by " << c.days;
}

// The form is ten characters wide, and a sign may stand in place of a leading digit, so "+024"
// reads as year 24. The day is held to 1 to 31 without regard to the month, which is why 31
// February passes here and 32 January does not.
TEST(ClockText, ParseDayAcceptsTheStoredFormOnly) {
  EXPECT_EQ(insights::parse_day("2024-02-31"), (vx::CivilDate{2024, 2, 31}));
  EXPECT_EQ(insights::parse_day("+024-05-01"), (vx::CivilDate{24, 5, 1}));
  EXPECT_EQ(insights::parse_day("2024-+5-01"), (vx::CivilDate{2024, 5, 1}));
  EXPECT_EQ(insights::parse_day("-001-01-01"), (vx::CivilDate{-1, 1, 1}));
  for (const char* bad : {"2024-5-01", "2024-05-01 ", "2024-00-10", "2024-13-01", "2024-01-00", "2024-01-32",
                          "2024--5-01", "2024-05--1", "20x4-05-01", ""}) {
    EXPECT_FALSE(insights::parse_day(bad).has_value()) << bad;
  }
}

TEST(ClockText, LocalMidnightInUtc) {
  {
    test_support::ComputerZone zone(120);
    // Day 19844 is 1 May 2024. Its midnight in a zone 120 minutes ahead of UTC comes at 22:00 UTC
    // on the evening before.
    EXPECT_EQ(insights::utc_of_local_midnight(19844, 120), "2024-04-30 22:00:00");
  }
  {
    test_support::ComputerZone zone(-300);
    EXPECT_EQ(insights::utc_of_local_midnight(19844, -300), "2024-05-01 05:00:00");
  }
  {
    test_support::ComputerZone zone(0);
    EXPECT_EQ(insights::utc_of_local_midnight(0, 0), "1970-01-01 00:00:00");
    EXPECT_EQ(insights::utc_of_local_midnight(-1, 0), "1969-12-31 00:00:00");
  }
  // A day across a daylight change begins by that day's rules, whatever offset the screen read today: in New York
  // in winter (-300), 1 July begins at 04:00 UTC; Lord Howe's half-hour change moves 1 January to 13:00 UTC.
  {
    test_support::ComputerZone zone("America/New_York");
    EXPECT_EQ(insights::utc_of_local_midnight(vx::days_from_civil(2027, 7, 1), -300), "2027-07-01 04:00:00");
    // The screen's offset says four hours, but 4 January falls under the winter offset of five, so
    // the day begins at 05:00 UTC.
    EXPECT_EQ(insights::utc_of_local_midnight(vx::days_from_civil(2027, 1, 4), -240), "2027-01-04 05:00:00");
  }
  {
    test_support::ComputerZone zone("Australia/Lord_Howe");
    EXPECT_EQ(insights::utc_of_local_midnight(vx::days_from_civil(2027, 1, 1), 630), "2026-12-31 13:00:00");
    EXPECT_EQ(insights::utc_of_local_midnight(vx::days_from_civil(2027, 7, 1), 660), "2027-06-30 13:30:00");
  }
  // A stored stamp with a fraction is not earlier than the same second's time text.
  EXPECT_FALSE(std::string("2024-04-30 10:00:00.500 +00:00") < "2024-04-30 10:00:00");
  // Plain string order decides here: the texts first differ at the hour, where '0' sorts before
  // '1', so the fraction never comes into play.
  EXPECT_TRUE(std::string("2024-04-30 09:59:59.999 +00:00") < "2024-04-30 10:00:00");
}

TEST(ClockText, NowIsUtcTimeText) {
  const std::string now = retention::now_utc();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << now;
  // This clock is read after now_utc, so the text made from it can be equal or later, even if a
  // second turns between the two reads.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  const std::string after = retention::time_text(seconds.count());
  EXPECT_LE(now, after);
  // A second before the epoch must round down to the previous day; rounding toward zero would land
  // on day 0.
  EXPECT_EQ(retention::time_text(-1), "1969-12-31 23:59:59");
}

TEST(CivilDays, RoundTripsEveryDayOfTenThousandYears) {
  const std::int64_t first = vx::days_from_civil(0, 1, 1);
  const std::int64_t last = vx::days_from_civil(9999, 12, 31);
  EXPECT_EQ(vx::days_from_civil(2000, 1, 1), 10957);
  EXPECT_EQ(vx::days_from_civil(2024, 3, 1), 19783);
  EXPECT_EQ(vx::days_from_civil(2023, 2, 30), vx::days_from_civil(2023, 3, 2));
  // ASSERT ends the test at the first wrong day, where EXPECT could report millions of them.
  for (std::int64_t day = first; day <= last; ++day) {
    const vx::CivilDate date = vx::civil_from_days(day);
    ASSERT_EQ(vx::days_from_civil(date.year, date.month, date.day), day);
    // The standard calendar is a second witness: a round trip alone would still pass if both
    // conversions shared the same mistake.
    const std::chrono::year_month_day want{std::chrono::sys_days{std::chrono::days{day}}};
    ASSERT_EQ(date.year, static_cast<int>(want.year()));
    ASSERT_EQ(date.month, static_cast<unsigned>(want.month()));
    ASSERT_EQ(date.day, static_cast<unsigned>(want.day()));
  }
}

}  // namespace
