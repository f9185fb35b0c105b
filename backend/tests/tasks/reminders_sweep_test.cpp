// Every kind of reminder across every daylight change of the next five years, in zones whose changes differ (an
// hour or half an hour, at 02:00, 02:45 or midnight, north and south, a POSIX rule), against the zone database
// itself rather than our own conversion. Tasks are made, moved, snoozed, rolled over and their time slots
// lengthened through the store, with the offset a screen would send at that moment; each stored fire moment and
// slot end is then held against the moment the zone database gives for the wall-clock time asked: a lead time
// counts real minutes back from the task's moment, whole days keep the clock reading, a time in a gap is the gap's
// end, a time that comes twice its first time, and a slot's length is real minutes.
#include <date/tz.h>
// The rule-string reader names hh_mm_ss unqualified under both date and std::chrono, which C++20 makes
// ambiguous: within it, the name stands for date's under a name of its own.
namespace date {
template <class Duration>
using ptz_hh_mm_ss = hh_mm_ss<Duration>;
}  // namespace date
#define hh_mm_ss ptz_hh_mm_ss
#include <date/ptz.h>
#undef hh_mm_ss

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>

#include "common/civil_days.hpp"
#include "support/computer_zone.hpp"
#include "tasks/reminders_later.hpp"
#include "tasks/reminders_slots.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_reminders.hpp"

namespace {

using Minute = std::int64_t;  // minutes since 1970-01-01 00:00, UTC or on the wall clock
using std::chrono::minutes;

constexpr Minute kDay = 1440;
constexpr Minute kYears = 5 * 365 * kDay + kDay;
// Lead times a stored reminder row may carry beyond the choices (a restored backup keeps its own).
constexpr Minute kOtherLeads[] = {1, 45, 90, 180, 2880};

struct Change {
  Minute at;  // UTC
  Minute before, after;  // the offsets either side
};

// One zone as the zone database reads it: the offset at a UTC minute, the UTC minute of a wall-clock one, and
// its changes. Built over date::time_zone (a zone name) or Posix::time_zone (a rule string) alike.
struct Reference {
  std::function<Minute(Minute)> offset_at;
  std::function<Minute(Minute)> utc_of;
  std::vector<Change> changes;

  Minute wall_of(Minute utc) const { return utc + offset_at(utc); }
};

template <typename Zone>
Reference reference_of(const Zone* zone, Minute from, Minute to) {
  const auto count = [](auto d) { return std::chrono::floor<minutes>(d).count(); };
  Reference r;
  r.offset_at = [zone, count](Minute utc) { return count(zone->get_info(date::sys_seconds{minutes{utc}}).offset); };
  r.utc_of = [zone, count](Minute local) {
    const date::local_info info = zone->get_info(date::local_seconds{minutes{local}});
    if (info.result == date::local_info::nonexistent) return count(info.second.begin.time_since_epoch());
    return local - count(info.first.offset);
  };
  date::sys_info info = zone->get_info(date::sys_seconds{minutes{from}});
  while (count(info.end.time_since_epoch()) < to) {
    const date::sys_info next = zone->get_info(info.end);
    if (next.offset != info.offset) r.changes.push_back({count(info.end.time_since_epoch()), count(info.offset),
                                                          count(next.offset)});
    info = next;
  }
  return r;
}

std::string date_of(Minute wall) { return tasks::date_text(vx::floor_div(wall, kDay)); }
std::string time_of(Minute wall) { return tasks::clock_of_minute(vx::floor_mod(wall, kDay)); }

// The wall-clock times tried around one change: before it, inside the gap or the repeated hour (its first minute
// and its middle), after it, and the gap's time on the next day (where "the day before" lands in the gap).
std::vector<Minute> walls_around(const Change& c) {
  const Minute start = c.at + c.before, end = c.at + c.after;  // the clock reading just before and just after
  const Minute low = std::min(start, end), high = std::max(start, end), middle = low + (high - low) / 2;
  return {low - 15, low, middle, high + 15, middle + kDay};
}

// A lead time by the zone database: minutes and hours back from the task's moment, whole days on the clock.
Minute expected_fire(const Reference& zone, Minute wall, Minute lead) {
  return lead % kDay == 0 ? zone.utc_of(wall - lead) : zone.utc_of(wall) - lead;
}

class ReminderSweep : public tasks_fixture::TasksDb {
 protected:
  // Some ten thousand writes: what they store is the point here, not that each reaches the disk.
  void SetUp() override {
    TasksDb::SetUp();
    exec("PRAGMA synchronous = OFF");
  }

  // What the person's screen sends with a command at that moment.
  std::int64_t sent(Minute now) const { return zone_->offset_at(now); }
  std::string at(Minute now) const { return tasks::stamp_at(now); }

  void check(const std::string& fire_at, Minute want, const std::string& what) {
    ++checked_;
    if (fire_at == tasks::stamp_at(want)) return;
    if (++wrong_ <= 20) ADD_FAILURE() << tz_ << ": " << what << " fires at " << fire_at << ", the zone says "
                                      << tasks::stamp_at(want);
  }

  std::map<Minute, std::string> waiting_offsets(std::int64_t task_id) {
    std::map<Minute, std::string> out;
    sql::Statement select(db.get(),
                          "SELECT offset_min, fire_at FROM reminder WHERE task_id = ?1 AND fired_at IS NULL AND "
                          "offset_min IS NOT NULL");
    select.bind(1, task_id);
    while (select.step()) out[select.integer(0)] = select.text(1);
    return out;
  }

  std::int64_t create(const std::string& title, Minute wall, const char* choice, Minute now,
                      std::optional<tasks::Repeat> repeat = std::nullopt) {
    tasks::NewTask r;
    r.title = title;
    r.due_date = date_of(wall);
    r.due_time = time_of(wall);
    r.reminder = choice;
    r.repeat = std::move(repeat);
    return tasks::create_task_with(db.get(), r, at(now), sent(now), false).id;
  }

  // Each choice of the store's table, on a task made days before for that wall-clock time.
  void sweep_choices(Minute wall, Minute now) {
    for (const tasks::LeadTime& lead : tasks::kLeadTimes) {
      const std::int64_t id = create("Choice", wall, lead.choice, now);
      check(waiting_offsets(id)[lead.minutes], expected_fire(*zone_, wall, lead.minutes),
            std::string(lead.choice) + " of " + date_of(wall) + " " + time_of(wall));
    }
  }

  // Rows with other lead times (as a restored backup keeps them) follow a task moved onto that time.
  void sweep_moved(Minute wall, Minute now) {
    const std::int64_t id = create("Moved", wall - 7 * kDay, "at_time", now);
    for (const Minute lead : kOtherLeads)
      exec("INSERT INTO reminder (task_id, offset_min, fire_at, created_at, base) VALUES (" + std::to_string(id) +
           ", " + std::to_string(lead) + ", '2000-01-01 00:00:00', '" + at(now) + "', 'start')");
    tasks::TaskPatch move;
    move.due_date = std::optional<std::string>(date_of(wall));
    move.due_time = std::optional<std::string>(time_of(wall));
    tasks::update_task(db.get(), id, move, at(now), sent(now), false);
    auto rows = waiting_offsets(id);
    for (const Minute lead : {Minute{0}, kOtherLeads[0], kOtherLeads[1], kOtherLeads[2], kOtherLeads[3],
                              kOtherLeads[4]})
      check(rows[lead], expected_fire(*zone_, wall, lead),
            "moved, " + std::to_string(lead) + " minutes before " + date_of(wall) + " " + time_of(wall));
  }

  // A daily and a weekly task done a round before the change: the next round's reminders, each choice.
  void sweep_repeats(Minute wall) {
    const std::int64_t day = vx::floor_div(wall, kDay);
    static constexpr const char* kWeekdays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    for (const Minute every : {Minute{1}, Minute{7}}) {
      tasks::Repeat rule;
      rule.kind = every == 1 ? "daily" : "weekly";
      if (every == 7) rule.by_day = kWeekdays[vx::floor_mod(day + 3, 7)];
      rule.anchor = "fixed";
      const Minute round = wall - every * kDay;
      const Minute done_at = zone_->utc_of(round) - 120;
      for (const tasks::LeadTime& lead : tasks::kLeadTimes) {
        const std::int64_t id = create("Repeat", round, lead.choice, done_at - kDay, rule);
        const auto done = tasks::complete_task(db.get(), id, {}, at(done_at), date_of(zone_->wall_of(done_at)),
                                               sent(done_at), false);
        ASSERT_EQ(done.next_due, date_of(wall)) << tz_ << " " << rule.kind;
        check(waiting_offsets(id)[lead.minutes], expected_fire(*zone_, wall, lead.minutes),
              rule.kind + " round, " + lead.choice + " of " + date_of(wall) + " " + time_of(wall));
      }
    }
  }

  // A fired reminder of a task due today, as the watcher leaves it.
  std::int64_t fired_reminder(Minute now) {
    const std::int64_t id = create("Fired", zone_->wall_of(now) - 10, "at_time", now - 60);
    const std::string reminder = scalar("SELECT id FROM reminder WHERE task_id = " + std::to_string(id));
    exec("UPDATE reminder SET fired_at = '" + at(now - 10) + "' WHERE id = " + reminder);
    return std::stoll(reminder);
  }

  // A time slot begun at that wall-clock time ends its real minutes after the start's moment, and "still going"
  // pressed ten minutes after its end runs it fifteen real minutes on from the press, whichever change lies
  // between the start and the press.
  void sweep_slots(Minute wall) {
    for (const Minute length : {Minute{30}, Minute{90}}) {
      exec("DELETE FROM task WHERE title = 'Slot'");
      exec("INSERT INTO task (uid, title, created_at, updated_at, due_date, due_time, timebox_min) VALUES ('slot', "
           "'Slot', 's', 's', '" + date_of(wall) + "', '" + time_of(wall) + "', " + std::to_string(length) + ")");
      const std::int64_t id = std::stoll(scalar("SELECT id FROM task WHERE title = 'Slot'"));
      const Minute end = zone_->utc_of(wall) + length;
      const std::string what = std::to_string(length) + " minute slot from " + date_of(wall) + " " + time_of(wall);
      check(tasks::stamp_at(*reminders::slot_end_min(tasks::require_task(db.get(), id), sent(end))), end,
            what + " ends");
      const Minute press = end + 10;
      const auto going = reminders::still_going(db.get(), reminders::Ctx::create(at(press), sent(press)), id, 15);
      check(tasks::stamp_at(*reminders::slot_end_min(going, sent(press))), press + 15, what + ", still going");
    }
  }

  // Later pressed three minutes before the change: each choice rings when the zone says, and the reply names
  // that moment on the clock. Then snoozes until each wall-clock time around the change.
  void sweep_later(const Change& change) {
    const Minute now = change.at - 3;
    const std::int64_t today = vx::floor_div(zone_->wall_of(now), kDay);
    const std::map<std::string, Minute> wanted = {
        {"ten_minutes", now + 10},
        {"one_hour", now + 60},
        {"this_evening", zone_->utc_of(today * kDay + 18 * 60)},
        {"tomorrow_morning", zone_->utc_of((today + 1) * kDay + 9 * 60)}};
    const reminders::Ctx ctx = reminders::Ctx::create(at(now), sent(now));
    for (const auto& [name, label] : reminders::later_choices(0)) {
      ASSERT_TRUE(wanted.count(name)) << "a later choice the sweep does not know: " << name;
      const Minute want = wanted.at(name);
      const std::int64_t reminder = fired_reminder(now);
      const auto choice = reminders::later_choice_from_json(name);
      if (want <= now) {
        EXPECT_EQ(tasks_fixture::failure_of([&] { reminders::later(db.get(), ctx, reminder, choice, "", 1, false); }),
                  "Pick a time later than now.");
        continue;
      }
      const auto reply = reminders::later(db.get(), ctx, reminder, choice, "", 1, false);
      ASSERT_TRUE(reply.new_reminder_id) << tz_ << " " << name;
      check(tasks::get_reminder(db.get(), *reply.new_reminder_id).fire_at, want, "later " + name + " at " + at(now));
      EXPECT_EQ(*reply.new_date + " " + *reply.new_time,
                date_of(zone_->wall_of(want)) + " " + time_of(zone_->wall_of(want)))
          << tz_ << " later " << name;
    }
    const std::int64_t reminder = fired_reminder(now);
    for (const Minute wall : walls_around(change)) {
      if (zone_->utc_of(wall) <= now) continue;
      const auto made = tasks::snooze(db.get(), reminder, tasks::SnoozeUntil{date_of(wall), time_of(wall)}, at(now),
                                      sent(now), false);
      check(made.fire_at, zone_->utc_of(wall), "snooze until " + date_of(wall) + " " + time_of(wall));
    }
  }

  void sweep(const std::string& tz, const Reference& zone) {
    tz_ = tz;
    zone_ = &zone;
    const test_support::ComputerZone computer(tz);
    ASSERT_FALSE(zone.changes.empty()) << tz;
    for (const Change& change : zone.changes) {
      for (const Minute wall : walls_around(change)) {
        const Minute made = zone.utc_of(wall) - 4 * kDay;
        sweep_choices(wall, made);
        sweep_moved(wall, made);
        sweep_repeats(wall);
        sweep_slots(wall);
      }
      sweep_later(change);
    }
  }

  std::string tz_;
  const Reference* zone_ = nullptr;
  std::int64_t checked_ = 0, wrong_ = 0;
};

TEST_F(ReminderSweep, EveryReminderKindAcrossEveryChangeOfTheNextFiveYearsAgreesWithTheZoneDatabase) {
  const Minute from = std::chrono::floor<minutes>(std::chrono::system_clock::now().time_since_epoch()).count();
  const Minute to = from + kYears;
  std::vector<std::string> swept;
  for (const char* name : {"America/New_York", "Europe/Berlin", "Europe/Dublin", "Australia/Sydney",
                           "Australia/Lord_Howe", "America/Santiago", "Pacific/Chatham"}) {
    const Reference zone = reference_of(date::locate_zone(name), from, to);
    sweep(name, zone);
    swept.push_back(name + std::string(" (") + std::to_string(zone.changes.size()) + " changes)");
  }
  // A rule string: half-hour offsets, changes a minute after midnight (the repeated hour runs across it).
  const char* rule = "<-0330>3:30<-0230>,M3.2.0/0:01,M11.1.0/0:01";
  const Posix::time_zone posix(rule);
  const Reference zone = reference_of(&posix, from, to);
  sweep(rule, zone);
  swept.push_back(rule + std::string(" (") + std::to_string(zone.changes.size()) + " changes)");

  EXPECT_EQ(wrong_, 0) << "of " << checked_ << " fire moments";
  std::string zones;
  for (const auto& z : swept) zones += (zones.empty() ? "" : ", ") + z;
  std::cout << "[sweep] " << checked_ << " fire moments checked in " << zones << "\n";
}

}  // namespace
