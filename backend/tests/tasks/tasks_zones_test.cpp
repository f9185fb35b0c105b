// Local times kept by their wall-clock reading across daylight changes: the computer's zone (TZ, as the C library
// reads it) decides the offset of the day a reminder rings on, whatever offset the caller sent for today.
#include <gtest/gtest.h>

#include <limits>

#include "common/civil_days.hpp"
#include "support/command_harness.hpp"
#include "support/computer_zone.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_lifecycle.hpp"

namespace {

class ZoneDb : public tasks_fixture::TasksDb {
 protected:
  std::string fire_at_of(std::int64_t task_id) {
    return scalar("SELECT fire_at FROM reminder WHERE task_id = " + std::to_string(task_id) +
                  " AND fired_at IS NULL ORDER BY id DESC LIMIT 1");
  }
};

struct Made {
  const char* zone;
  const char* now;         // UTC, before the change
  std::int64_t offset;     // what the screen sends: the offset of that moment
  const char* date;
  const char* time;
  const char* fire_at;     // the asked wall-clock time by the zone's rules, in UTC
};

// Made before the change for a day after it, a time in the gap (the first minute after it) and one in the hour
// that comes twice (its first time).
TEST_F(ZoneDb, AReminderRingsAtItsWallClockTimeAcrossAChange) {
  const Made rows[] = {
      {"America/New_York", "2027-01-10 12:00:00", -300, "2027-03-15", "09:00", "2027-03-15 13:00:00"},
      {"America/New_York", "2027-01-10 12:00:00", -300, "2027-03-14", "02:30", "2027-03-14 07:00:00"},
      {"America/New_York", "2027-07-10 12:00:00", -240, "2027-11-07", "01:30", "2027-11-07 05:30:00"},
      {"America/New_York", "2027-07-10 12:00:00", -240, "2027-12-01", "09:00", "2027-12-01 14:00:00"},
      {"Europe/Berlin", "2027-01-10 12:00:00", 60, "2027-04-01", "09:00", "2027-04-01 07:00:00"},
      {"Europe/Berlin", "2027-01-10 12:00:00", 60, "2027-03-28", "02:30", "2027-03-28 01:00:00"},
      {"Europe/Berlin", "2027-07-10 12:00:00", 120, "2027-10-31", "02:30", "2027-10-31 00:30:00"},
      {"Australia/Lord_Howe", "2027-07-10 12:00:00", 630, "2027-10-10", "09:00", "2027-10-09 22:00:00"},
      {"Australia/Lord_Howe", "2027-07-10 12:00:00", 630, "2027-10-03", "02:15", "2027-10-02 15:30:00"},
      {"Australia/Lord_Howe", "2027-01-10 12:00:00", 660, "2027-04-04", "01:45", "2027-04-03 14:45:00"},
      {"Australia/Lord_Howe", "2027-01-10 12:00:00", 660, "2027-07-01", "09:00", "2027-06-30 22:30:00"},
  };
  for (const Made& row : rows) {
    const test_support::ComputerZone zone(row.zone);
    tasks::NewTask r;
    r.title = std::string("At ") + row.time;
    r.due_date = row.date;
    r.due_time = row.time;
    r.reminder = "at_time";
    const auto task = tasks::create_task_with(db.get(), r, row.now, row.offset, true);
    EXPECT_EQ(fire_at_of(task.id), row.fire_at) << row.zone << " " << row.date << " " << row.time;
  }
}

// A lead time counts real minutes back from the task's moment, on the day of a change too; "the day before" keeps
// the clock reading. 03:30 on New York's spring day is 07:30Z (after the gap); 02:00 on Lord Howe's autumn day is
// 15:30Z, half an hour after its clocks went back from 02:00 to 01:30.
TEST_F(ZoneDb, ALeadTimeCountsRealMinutesBackAcrossAChange) {
  struct Lead { const char* zone; const char* date; const char* time; const char* choice; const char* fire_at; };
  const Lead rows[] = {
      {"America/New_York", "2027-03-14", "03:30", "at_time", "2027-03-14 07:30:00"},
      {"America/New_York", "2027-03-14", "03:30", "1_hour_before", "2027-03-14 06:30:00"},
      {"America/New_York", "2027-03-14", "03:30", "2_hours_before", "2027-03-14 05:30:00"},
      {"America/New_York", "2027-03-14", "03:30", "day_before", "2027-03-13 08:30:00"},
      {"Australia/Lord_Howe", "2027-04-04", "02:00", "at_time", "2027-04-03 15:30:00"},
      {"Australia/Lord_Howe", "2027-04-04", "02:00", "30_min_before", "2027-04-03 15:00:00"},
      {"Australia/Lord_Howe", "2027-04-04", "02:00", "1_hour_before", "2027-04-03 14:30:00"},
      {"Australia/Lord_Howe", "2027-04-04", "02:00", "day_before", "2027-04-02 15:00:00"},
  };
  for (const Lead& row : rows) {
    const test_support::ComputerZone zone(row.zone);
    tasks::NewTask r;
    r.title = "Call";
    r.due_date = row.date;
    r.due_time = row.time;
    r.reminder = row.choice;
    const auto task = tasks::create_task_with(db.get(), r, "2027-01-10 12:00:00", 0, false);
    EXPECT_EQ(fire_at_of(task.id), row.fire_at) << row.zone << " " << row.choice;
  }
}

// A daily 09:00 task completed the day before the change: the next round rings at 09:00 on the new clock.
TEST_F(ZoneDb, TheNextRoundOfADailyTaskKeepsItsTimeAcrossAChange) {
  struct Round { const char* zone; const char* now; std::int64_t offset; const char* due; const char* fire_at; };
  const Round rows[] = {
      {"America/New_York", "2027-03-13 14:30:00", -300, "2027-03-13", "2027-03-14 13:00:00"},
      {"America/New_York", "2027-11-06 13:30:00", -240, "2027-11-06", "2027-11-07 14:00:00"},
      {"Europe/Berlin", "2027-03-27 08:30:00", 60, "2027-03-27", "2027-03-28 07:00:00"},
      {"Australia/Lord_Howe", "2027-10-01 23:00:00", 630, "2027-10-02", "2027-10-02 22:00:00"},
      {"Australia/Lord_Howe", "2027-04-02 22:30:00", 660, "2027-04-03", "2027-04-03 22:30:00"},
  };
  exec("INSERT INTO repeat_rule (id, kind, every, anchor) VALUES (1, 'daily', 1, 'fixed')");
  std::int64_t id = 0;
  for (const Round& row : rows) {
    const test_support::ComputerZone zone(row.zone);
    id += 10;  // the round's done copy takes the next id
    const std::string task = std::to_string(id);
    exec("INSERT INTO task (id, uid, title, repeat_id, due_date, due_time, created_at, updated_at) VALUES (" + task +
         ", 'u" + task + "', 'Walk', 1, '" + row.due + "', '09:00', 'c', 'c');"
         "INSERT INTO reminder (task_id, offset_min, fire_at, fired_at, created_at, base) VALUES (" + task +
         ", 0, 'f', 'f', 'c', 'start')");
    const auto done = tasks::complete_task(db.get(), id, {}, row.now, std::string(row.now).substr(0, 10), row.offset,
                                           false);
    ASSERT_TRUE(done.done) << row.zone;
    EXPECT_EQ(fire_at_of(id), row.fire_at) << row.zone << " " << row.due;
  }
}

// The screen's offset is today's; where it disagrees with the zone for the day asked, the zone decides. A TZ in
// POSIX rule form counts as the zone name does.
TEST_F(ZoneDb, TheZoneDecidesWhereTheSentOffsetDisagrees) {
  struct Sent { const char* zone; std::int64_t offset; const char* fire_at; };
  for (const Sent& row : {Sent{"CET-1CEST,M3.5.0,M10.5.0/3", 60, "2027-04-01 07:00:00"},
                          Sent{"CET-1CEST,M3.5.0,M10.5.0/3", 0, "2027-04-01 07:00:00"},
                          Sent{"XXX-10", 0, "2027-03-31 23:00:00"}}) {
    const test_support::ComputerZone zone(row.zone);
    tasks::NewTask r;
    r.title = "Bank";
    r.due_date = "2027-04-01";
    r.due_time = "09:00";
    r.reminder = "at_time";
    const auto task = tasks::create_task_with(db.get(), r, "2027-01-10 12:00:00", row.offset, true);
    EXPECT_EQ(fire_at_of(task.id), row.fire_at) << row.zone << " sent " << row.offset;
  }
}

// A screen that shows a day past the periods it read first asks for that day's year: it gets the changes of that
// year by the zone's rules, as zoneinfo gives them (Dublin 2032, New York 2033), and the offset in force as it begins.
class ClockZoneCommand : public test_support::CommandHarness {};

TEST_F(ClockZoneCommand, GivesThePeriodsOfTheYearAScreenShows) {
  const auto utc = [](int y, unsigned m, unsigned d, int h) { return (vx::days_from_civil(y, m, d) * 24 + h) * 60; };
  struct Case { const char* tz; int year; std::vector<std::pair<std::int64_t, std::int64_t>> want; };
  for (const Case& c : {Case{"Europe/Dublin", 2032, {{0, 0}, {utc(2032, 3, 28, 1), 60}, {utc(2032, 10, 31, 1), 0}}},
                        Case{"America/New_York", 2033,
                             {{0, -300}, {utc(2033, 3, 13, 7), -240}, {utc(2033, 11, 6, 6), -300}}}}) {
    const test_support::ComputerZone zone(c.tz);
    const auto answer = call("get_clock_zone", {{"year", c.year}});
    ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
    std::vector<std::pair<std::int64_t, std::int64_t>> got;
    for (const auto& period : answer.value["periods"])
      got.emplace_back(period["start"].get<std::int64_t>(), period["offset"].get<std::int64_t>());
    ASSERT_FALSE(got.empty()) << c.tz;
    EXPECT_LE(got.front().first, utc(c.year, 1, 1, 0)) << c.tz;
    got.front().first = 0;  // the first period is the one in force before the year begins
    EXPECT_EQ(got, c.want) << c.tz;
  }
}

// A year that no task's date can hold is refused in one sentence, not answered with another year's periods.
TEST_F(ClockZoneCommand, RefusesAYearNoTaskCanHold) {
  const test_support::ComputerZone zone("Europe/Dublin");
  for (const std::int64_t year : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{1899}, std::int64_t{2201},
                                  std::int64_t{99999999999999}, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max()}) {
    const auto answer = call("get_clock_zone", {{"year", year}});
    ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Failure) << year << ": " << answer.value.dump();
    EXPECT_EQ(answer.failure.back(), '.') << answer.failure;
    EXPECT_EQ(answer.failure.find(". "), std::string::npos) << answer.failure;
  }
  for (const std::int64_t year : {1900, 2200}) {
    const auto answer = call("get_clock_zone", {{"year", year}});
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Json) << year << ": " << answer.failure;
  }
}

}  // namespace
