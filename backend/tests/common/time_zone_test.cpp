#include "common/time_zone.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "common/civil_days.hpp"
#include "library/retention.hpp"

namespace {

// Minutes since 1970-01-01 00:00 of a wall-clock or UTC reading.
std::int64_t at(std::int64_t y, unsigned m, unsigned d, int hour, int minute) {
  return vx::days_from_civil(y, m, d) * 1440 + hour * 60 + minute;
}

struct Offset { const char* zone; std::int64_t utc; std::int64_t want; };

TEST(TimeZone, OffsetAMinuteEitherSideOfEachChange) {
  for (const Offset& o : {
           Offset{"Europe/Berlin", at(2026, 3, 29, 0, 59), 60}, Offset{"Europe/Berlin", at(2026, 3, 29, 1, 0), 120},
           Offset{"Europe/Berlin", at(2026, 10, 25, 0, 59), 120}, Offset{"Europe/Berlin", at(2026, 10, 25, 1, 0), 60},
           Offset{"America/New_York", at(2026, 3, 8, 6, 59), -300},
           Offset{"America/New_York", at(2026, 3, 8, 7, 0), -240},
           Offset{"America/New_York", at(2026, 11, 1, 5, 59), -240},
           Offset{"America/New_York", at(2026, 11, 1, 6, 0), -300},
           Offset{"Australia/Lord_Howe", at(2026, 4, 4, 14, 59), 660},
           Offset{"Australia/Lord_Howe", at(2026, 4, 4, 15, 0), 630},
           Offset{"Australia/Lord_Howe", at(2026, 10, 3, 15, 29), 630},
           Offset{"Australia/Lord_Howe", at(2026, 10, 3, 15, 30), 660},
           Offset{"Asia/Kathmandu", at(2026, 1, 15, 12, 0), 345}, Offset{"Asia/Kathmandu", at(2026, 7, 15, 12, 0), 345},
       }) {
    EXPECT_EQ(time_zone::offset_at(o.utc, o.zone), o.want) << o.zone << " at UTC minute " << o.utc;
  }
}

// Wall-clock readings: a skipped time is the moment the gap ends, a repeated one is its first time.
TEST(TimeZone, WallClockToUtcAcrossGapsAndRepeatedHours) {
  struct Row { const char* zone; std::int64_t local; std::int64_t want_utc; };
  for (const Row& r : {
           Row{"Europe/Berlin", at(2026, 3, 29, 1, 59), at(2026, 3, 29, 0, 59)},
           Row{"Europe/Berlin", at(2026, 3, 29, 2, 30), at(2026, 3, 29, 1, 0)},
           Row{"Europe/Berlin", at(2026, 3, 29, 3, 0), at(2026, 3, 29, 1, 0)},
           Row{"Europe/Berlin", at(2026, 10, 25, 2, 30), at(2026, 10, 25, 0, 30)},
           Row{"Europe/Berlin", at(2026, 10, 25, 3, 0), at(2026, 10, 25, 2, 0)},
           Row{"America/New_York", at(2026, 3, 8, 2, 30), at(2026, 3, 8, 7, 0)},
           Row{"America/New_York", at(2026, 3, 8, 3, 0), at(2026, 3, 8, 7, 0)},
           Row{"America/New_York", at(2026, 11, 1, 1, 30), at(2026, 11, 1, 5, 30)},
           Row{"America/New_York", at(2026, 11, 1, 2, 0), at(2026, 11, 1, 7, 0)},
           Row{"Australia/Lord_Howe", at(2026, 4, 5, 1, 45), at(2026, 4, 4, 14, 45)},
           Row{"Australia/Lord_Howe", at(2026, 10, 4, 2, 15), at(2026, 10, 3, 15, 30)},
           Row{"Asia/Kathmandu", at(2026, 5, 1, 0, 0), at(2026, 4, 30, 18, 15)},
       }) {
    EXPECT_EQ(time_zone::utc_of_local(r.local, r.zone), r.want_utc) << r.zone << " at local minute " << r.local;
  }
}

TEST(TimeZone, ASkippedWholeDayGivesTheStartOfTheNextDay) {
  const std::int64_t noon = at(2011, 12, 30, 12, 0);  // Pacific/Apia went from 29 to 31 December
  const auto utc = time_zone::utc_of_local(noon, "Pacific/Apia");
  ASSERT_TRUE(utc);
  EXPECT_EQ(*utc, at(2011, 12, 30, 10, 0));
  EXPECT_EQ(*utc + *time_zone::offset_at(*utc, "Pacific/Apia"), at(2011, 12, 31, 0, 0));
}

TEST(TimeZone, UnknownZonesGiveNone) {
  for (const char* zone : {"Mars/Olympus_Mons", "", "../../etc/passwd"}) {
    EXPECT_EQ(time_zone::offset_at(0, zone), std::nullopt) << zone;
    EXPECT_EQ(time_zone::utc_of_local(0, zone), std::nullopt) << zone;
  }
}

// Each test runs in a process of its own, so the zone set here stays here. Every form of TZ that the C library
// reads counts, as it does for SQLite's "localtime"; one it cannot read is UTC there too.
TEST(TimeZone, TheComputersZoneIsReadFromTzInEveryForm) {
  struct Form { const char* tz; std::int64_t january, july; };
  for (const Form& f : {Form{"Asia/Kathmandu", 345, 345}, Form{":America/New_York", -300, -240},
                        Form{":/usr/share/zoneinfo/Europe/Paris", 60, 120}, Form{"XXX-10", 600, 600},
                        Form{"CET-1CEST,M3.5.0,M10.5.0/3", 60, 120}, Form{"Nowhere/Atlantis", 0, 0}}) {
    ASSERT_EQ(setenv("TZ", f.tz, 1), 0);
    EXPECT_EQ(time_zone::offset_at(at(2026, 1, 15, 12, 0)), f.january) << f.tz;
    EXPECT_EQ(time_zone::offset_at(at(2026, 7, 15, 12, 0)), f.july) << f.tz;
  }
  ASSERT_EQ(setenv("TZ", "XXX-10", 1), 0);
  EXPECT_EQ(time_zone::offset_now(), 600);
}

// The computer's zone from a POSIX rule, across its changes: the same answers as the zone database gives Berlin.
TEST(TimeZone, WallClockToUtcInTheComputersZoneAcrossItsChanges) {
  ASSERT_EQ(setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1), 0);
  for (const std::int64_t local : {at(2026, 3, 29, 1, 59), at(2026, 3, 29, 2, 30), at(2026, 3, 29, 3, 0),
                                   at(2026, 10, 25, 2, 30), at(2026, 10, 25, 3, 0), at(2026, 7, 1, 12, 0)}) {
    EXPECT_EQ(time_zone::utc_of_local(local), time_zone::utc_of_local(local, "Europe/Berlin")) << local;
  }
}

// The same for zones whose gap is an hour or half an hour, read through TZ as a zone name.
TEST(TimeZone, WallClockToUtcInTheComputersNamedZoneAcrossItsChanges) {
  for (const char* zone : {"America/New_York", "Australia/Lord_Howe"}) {
    ASSERT_EQ(setenv("TZ", zone, 1), 0);
    for (const std::int64_t local :
         {at(2026, 3, 8, 2, 0), at(2026, 3, 8, 2, 30), at(2026, 3, 8, 3, 0), at(2026, 11, 1, 1, 30),
          at(2026, 4, 5, 1, 45), at(2026, 10, 4, 2, 0), at(2026, 10, 4, 2, 15), at(2026, 10, 4, 2, 30)}) {
      EXPECT_EQ(time_zone::utc_of_local(local), time_zone::utc_of_local(local, zone)) << zone << " " << local;
    }
  }
}

// A summer time of a single day (TZ "EST5EDT,J364/2,J365/2": clocks go forward on 30 December and back on the 31st)
// and one of three wall-clock hours (two real ones, on 10 April), minute by minute over the days around each: each
// wall-clock time is the earliest moment that reads as it, and a time the clocks skip is the first moment after the
// gap, as a search of every moment finds them.
TEST(TimeZone, WallClockToUtcAroundAShortSummerTime) {
  struct Case { const char* tz; std::int64_t gap_ends, from, to; };
  for (const Case& c : {Case{"EST5EDT,J364/2,J365/2", at(2026, 12, 30, 7, 0), at(2026, 12, 29, 0, 0), at(2027, 1, 1, 12, 0)},
                        Case{"AAA5BBB4,J100/2,J100/5", at(2026, 4, 10, 7, 0), at(2026, 4, 9, 0, 0), at(2026, 4, 11, 12, 0)}}) {
    ASSERT_EQ(setenv("TZ", c.tz, 1), 0);
    int wrong = 0;
    for (std::int64_t local = c.from; local < c.to; ++local) {
      std::optional<std::int64_t> want;
      for (std::int64_t utc = local + 240; utc <= local + 300 && !want; ++utc)
        if (utc + *time_zone::offset_at(utc) == local) want = utc;
      if (!want) want = c.gap_ends;
      if (time_zone::utc_of_local(local) != want && ++wrong <= 3)
        ADD_FAILURE() << c.tz << ", local minute " << local << ": " << time_zone::utc_of_local(local).value_or(-1)
                      << ", not " << *want;
    }
    EXPECT_EQ(wrong, 0) << c.tz;
  }
}

// A time box read on the clock: the end is the start's moment plus the minutes, a start the clocks skip rings at
// the gap's end, in every form TZ takes.
TEST(TimeZone, ATimeBoxEndsOnTheClockItsRealMinutesReach) {
  struct Case { const char* tz; std::int64_t start, length, want_start, want_end; };
  for (const Case& c : {
           Case{"EST5EDT,J364/2,J365/2", at(2026, 12, 30, 1, 30), 60, at(2026, 12, 30, 1, 30), at(2026, 12, 30, 3, 30)},
           Case{"EST5EDT,J364/2,J365/2", at(2026, 12, 30, 2, 30), 30, at(2026, 12, 30, 3, 0), at(2026, 12, 30, 3, 30)},
           Case{"EST5EDT,J364/2,J365/2", at(2026, 12, 31, 0, 30), 120, at(2026, 12, 31, 0, 30), at(2026, 12, 31, 1, 30)},
           Case{"Europe/Berlin", at(2026, 3, 29, 1, 30), 60, at(2026, 3, 29, 1, 30), at(2026, 3, 29, 3, 30)},
           Case{":America/New_York", at(2026, 11, 1, 0, 30), 120, at(2026, 11, 1, 0, 30), at(2026, 11, 1, 1, 30)},
           Case{"CET-1CEST,M3.5.0,M10.5.0/3", at(2026, 7, 1, 23, 30), 60, at(2026, 7, 1, 23, 30), at(2026, 7, 2, 0, 30)},
           Case{"XXX-10", at(2026, 12, 30, 1, 30), 60, at(2026, 12, 30, 1, 30), at(2026, 12, 30, 2, 30)},
       }) {
    ASSERT_EQ(setenv("TZ", c.tz, 1), 0);
    const auto span = time_zone::wall_clock_span(c.start, c.length, 0);
    EXPECT_EQ(span.start, c.want_start) << c.tz << " " << c.start;
    EXPECT_EQ(span.end, c.want_end) << c.tz << " " << c.start;
  }
}

// The periods the screens read the computer's clock by: for a POSIX rule, a fixed offset and a zone with a
// half-hour shift, each change at the minute the zone database puts it.
TEST(TimeZone, TheComputersPeriodsStartAtEachChange) {
  using P = time_zone::Period;
  const auto same = [](const std::vector<P>& a, const std::vector<P>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const P& x, const P& y) {
             return x.start == y.start && x.offset == y.offset;
           });
  };
  struct Case { const char* tz; std::vector<P> want; };
  const std::int64_t from = at(2026, 1, 1, 0, 0), to = at(2027, 1, 1, 0, 0);
  for (const Case& c : {
           Case{"CET-1CEST,M3.5.0,M10.5.0/3", {{from, 60}, {at(2026, 3, 29, 1, 0), 120}, {at(2026, 10, 25, 1, 0), 60}}},
           Case{"XXX-10", {{from, 600}}},
           Case{"AAA5BBB4,J100/2,J100/5", {{from, -300}, {at(2026, 4, 10, 7, 0), -240}, {at(2026, 4, 10, 9, 0), -300}}},
           Case{"Australia/Lord_Howe", {{from, 660}, {at(2026, 4, 4, 15, 0), 630}, {at(2026, 10, 3, 15, 30), 660}}},
       }) {
    ASSERT_EQ(setenv("TZ", c.tz, 1), 0);
    const auto periods = time_zone::computers_periods(from, to);
    ASSERT_TRUE(periods) << c.tz;
    EXPECT_TRUE(same(*periods, c.want)) << c.tz << ": " << periods->size() << " periods";
  }
}

TEST(TimeZone, TheUtcClockTextIgnoresTheProcessZone) {
  ASSERT_EQ(setenv("TZ", "Pacific/Kiritimati", 1), 0);  // UTC+14: the local date differs most hours
  tzset();
  auto utc_text = [](std::time_t t) {
    std::tm parts{};
    gmtime_r(&t, &parts);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(out);
  };
  const std::time_t before = std::time(nullptr);
  const std::string now = retention::now_utc();
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(now == utc_text(before) || now == utc_text(after)) << now;
}

}  // namespace
