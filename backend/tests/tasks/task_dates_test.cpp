/*
 * Checks calendar arithmetic: which dates exist, how they are ordered, and how days, months,
 * weeks, nth weekdays and working days are worked out. Inputs go through d(), which refuses
 * impossible dates, and results are compared as text so that a failure prints a readable date. The
 * tests share no state and read no clock, so their order does not matter. Hand-picked rows cover
 * leap years and month ends, while the last test compares whole centuries with std::chrono.
 */
#include "tasks/task_dates.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using task_dates::Civil;
using task_dates::Weekday;

// Throws on an impossible date, so a mistyped row fails its test with a message instead of
// dereferencing an empty optional.
Civil d(int y, int m, int day) {
  auto c = Civil::make(y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(day));
  if (!c) throw std::invalid_argument("test date does not exist");
  return *c;
}

std::string text(const Civil& c) {
  char buf[16];
  // The casts widen the small integers for %u without narrowing. A four-digit year needs 11 bytes
  // with the terminator, so 16 is enough.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", c.year, unsigned{c.month}, unsigned{c.day});
  return buf;
}
// An absent date becomes "none", so one string column in a table can expect either a date or no
// date.
std::string text(const std::optional<Civil>& c) { return c ? text(*c) : "none"; }

TEST(CalendarArithmetic, MakeRefusesDaysTheMonthLacks) {
  struct Row { int y, m, d; bool exists; };
  // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 divides by 400 and has one.
  for (const Row& r : {Row{2024, 2, 29, true}, Row{2023, 2, 29, false}, Row{1900, 2, 29, false},
                       Row{2000, 2, 29, true}, Row{2026, 4, 31, false}, Row{2026, 4, 30, true},
                       Row{2026, 13, 1, false}, Row{2026, 0, 1, false}, Row{2026, 1, 0, false},
                       Row{2026, 12, 31, true}}) {
    EXPECT_EQ(Civil::make(r.y, r.m, r.d).has_value(), r.exists) << r.y << "-" << r.m << "-" << r.d;
  }
}

TEST(CalendarArithmetic, OrderIsYearMonthDayAndWeekdaysRunFromMonday) {
  EXPECT_LT(d(2025, 12, 31), d(2026, 1, 1));
  EXPECT_LT(d(2026, 1, 31), d(2026, 2, 1));
  EXPECT_LT(d(2026, 2, 1), d(2026, 2, 2));
  EXPECT_LT((task_dates::Hm{9, 59}), (task_dates::Hm{10, 0}));
  EXPECT_LT(Weekday::Monday, Weekday::Sunday);
  // Weekdays count from zero at Monday, which the comparison with iso_encoding() further down
  // relies on.
  EXPECT_EQ(static_cast<int>(Weekday::Thursday), 3);
}

TEST(CalendarArithmetic, AddDaysAndMonths) {
  struct Row { Civil from; std::int64_t days; int months; std::string want; };
  // Month steps keep the day where they can and otherwise fall back to the last day of the target
  // month: 31 March 2024 less 25 months lands in February 2022, so on the 28th.
  for (const Row& r : {
           Row{d(2024, 2, 28), 1, 0, "2024-02-29"}, Row{d(2023, 2, 28), 1, 0, "2023-03-01"},
           Row{d(1900, 2, 28), 1, 0, "1900-03-01"}, Row{d(2000, 2, 28), 1, 0, "2000-02-29"},
           Row{d(2026, 1, 1), -1, 0, "2025-12-31"}, Row{d(1970, 1, 1), -719468, 0, "0000-03-01"},
           Row{d(2024, 1, 31), 0, 1, "2024-02-29"}, Row{d(2023, 1, 31), 0, 1, "2023-02-28"},
           Row{d(2025, 1, 10), 0, -1, "2024-12-10"}, Row{d(2024, 5, 31), 0, -1, "2024-04-30"},
           Row{d(2024, 11, 15), 0, 14, "2026-01-15"}, Row{d(2024, 3, 31), 0, -25, "2022-02-28"},
       }) {
    // A row uses either days or months: a non-zero month count wins and its day count is then
    // ignored.
    const Civil got = r.months != 0 ? task_dates::add_months(r.from, r.months) : task_dates::add_days(r.from, r.days);
    EXPECT_EQ(text(got), r.want) << text(r.from) << " +" << r.days << "d +" << r.months << "m";
  }
}

TEST(CalendarArithmetic, WeekAroundADate) {
  const Civil sunday = d(2026, 12, 13), tuesday = d(2026, 12, 15);
  // The flag chooses Monday as the first day of the week. With it, Sunday the 13th closes the week
  // begun on the 7th; without it, that Sunday opens its own week.
  EXPECT_EQ(text(task_dates::week_start(sunday, true)), "2026-12-07");
  EXPECT_EQ(text(task_dates::week_start(sunday, false)), "2026-12-13");
  EXPECT_EQ(text(task_dates::week_start(tuesday, false)), "2026-12-13");
  EXPECT_EQ(text(task_dates::week_end(tuesday, true)), "2026-12-20");
  EXPECT_EQ(text(task_dates::week_end(tuesday, false)), "2026-12-19");
  EXPECT_EQ(text(task_dates::week_end(sunday, true)), "2026-12-13");
}

TEST(CalendarArithmetic, NthWeekdayOfAMonth) {
  struct Row { int y, m; Weekday w; int n; std::string want; };
  // Negative n counts from the end of the month. February 2026 has 28 days, so each weekday comes
  // exactly four times and both 5 and -5 find nothing. Zero and month 13 also give no date.
  for (const Row& r : {
           Row{2026, 2, Weekday::Monday, 5, "none"}, Row{2026, 3, Weekday::Monday, 5, "2026-03-30"},
           Row{2026, 3, Weekday::Sunday, 1, "2026-03-01"}, Row{2026, 12, Weekday::Tuesday, -1, "2026-12-29"},
           Row{2026, 12, Weekday::Tuesday, -2, "2026-12-22"}, Row{2026, 12, Weekday::Thursday, -1, "2026-12-31"},
           Row{2026, 2, Weekday::Monday, -5, "none"}, Row{2026, 12, Weekday::Tuesday, 0, "none"},
           Row{2026, 13, Weekday::Tuesday, 1, "none"}, Row{2024, 2, Weekday::Thursday, 5, "2024-02-29"},
       }) {
    EXPECT_EQ(text(task_dates::nth_weekday(r.y, static_cast<std::uint8_t>(r.m), r.w, static_cast<std::int8_t>(r.n))),
              r.want)
        << r.y << "-" << r.m << " weekday " << static_cast<int>(r.w) << " n " << r.n;
  }
}

TEST(CalendarArithmetic, NextWorkingDaySkipsTheWeekend) {
  // The 18th is a Friday, so Friday, Saturday and Sunday all lead to Monday the 21st. The result
  // is strictly later than the input, so that Monday itself gives Tuesday.
  EXPECT_EQ(text(task_dates::next_weekday_after(d(2026, 12, 18))), "2026-12-21");
  EXPECT_EQ(text(task_dates::next_weekday_after(d(2026, 12, 19))), "2026-12-21");
  EXPECT_EQ(text(task_dates::next_weekday_after(d(2026, 12, 20))), "2026-12-21");
  EXPECT_EQ(text(task_dates::next_weekday_after(d(2026, 12, 21))), "2026-12-22");
}

// Every day of years 0000 to 9999 converts both ways exactly as the standard library's calendar does.
TEST(CalendarArithmetic, DayCountsAgreeWithTheStandardCalendar) {
  using namespace std::chrono;
  const std::int64_t first = task_dates::day_count(d(0, 1, 1));
  const std::int64_t last = task_dates::day_count(d(9999, 12, 31));
  // Anchors the count to the same epoch as sys_days, 1970-01-01, before the loop uses it as its
  // starting point.
  EXPECT_EQ(first, sys_days{year{0} / January / 1}.time_since_epoch().count());
  for (std::int64_t n = first; n <= last; ++n) {
    const year_month_day want{sys_days{days{n}}};
    const Civil got = task_dates::civil_of(n);
    // ASSERT stops at the first wrong day; with EXPECT a single fault could print millions of
    // failures.
    ASSERT_EQ(got.year, int{want.year()});
    ASSERT_EQ(got.month, unsigned{want.month()});
    ASSERT_EQ(got.day, unsigned{want.day()});
    ASSERT_EQ(task_dates::day_count(got), n);
    // iso_encoding() runs from 1 for Monday to 7 for Sunday, hence the minus one.
    ASSERT_EQ(static_cast<unsigned>(task_dates::weekday_of(got)), weekday{sys_days{days{n}}}.iso_encoding() - 1);
  }
}

}  // namespace
