/*
 * Finds reminders that are due, marks them fired, and moves pending ones when a task's dates or
 * the zone's offset change. A row is pending while fired_at is NULL, and waits for an answer while
 * it is fired with acknowledged_at NULL. A row with offset_min stands for a choice, so many
 * minutes before its base, "start" or "deadline"; a NULL base counts as "start". Rows without an
 * offset, such as snoozes, keep their moment when dates move. Moments are compared as text in SQL,
 * so stamps must share one form that sorts by time.
 */
#include "tasks/tasks_reminders.hpp"

#include <algorithm>

#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {

std::vector<DueReminder> due_reminders(sqlite3* db, std::string_view now) {
  check_now(now);
  // Reading changes nothing: a row stays due on each call until mark_fired stamps it. The paused
  // flag holds back reminder items only, not ordinary tasks.
  sql::Statement select(
      db,
      "SELECT r.id, r.task_id, t.title, t.due_date, t.due_time, r.fire_at, r.snooze_of, r.offset_min, p.title, (CASE "
      "WHEN r.offset_min IS NULL THEN NULL ELSE COALESCE(r.base, 'start') END) FROM reminder r JOIN task t ON t.id = "
      "r.task_id LEFT JOIN task p ON p.id = t.parent_id WHERE r.fired_at IS NULL AND r.fire_at <= ?1 AND t.status NOT "
      "IN ('done','removed') AND NOT (t.kind = 'reminder' AND t.paused <> 0) ORDER BY r.fire_at, r.id");
  select.bind(1, now);
  std::vector<DueReminder> out;
  while (select.step()) {
    out.push_back({select.integer(0), select.integer(1), select.text(2), select.optional_text(3),
                   select.optional_text(4), select.text(5), select.optional_integer(6), select.optional_integer(7),
                   select.optional_text(8), select.optional_text(9)});
  }
  // A snooze counts from where its chain began.
  for (DueReminder& due : out) {
    // The query gives no base to a row without an offset, so a snooze arrives without one and it
    // is looked up here. A row with neither an offset nor snooze_of stays without.
    if (due.snooze_of && !due.offset_min) due.base = reminder_origin(db, due.id).base;
  }
  return out;
}

std::int64_t mark_fired(sqlite3* db, const std::vector<std::int64_t>& ids, std::string_view now) {
  check_now(now);
  // The fired_at test keeps the first stamp and the count honest: for ids 4, 4, 9 with 9 already
  // fired, the result is 1.
  sql::Statement update(db, "UPDATE reminder SET fired_at = ?2 WHERE id = ?1 AND fired_at IS NULL");
  std::int64_t changed = 0;
  for (std::int64_t id : ids) {
    // SQLite refuses new bindings on a statement that has run and was not reset.
    update.reset();
    update.bind(1, id).bind(2, now);
    changed += update.run();
  }
  return changed;
}

std::int64_t unhandled_count(sqlite3* db) {
  return sql::integer_of(db,
                         "SELECT COUNT(*) FROM reminder r JOIN task t ON t.id = r.task_id WHERE r.fired_at IS NOT NULL "
                         "AND r.acknowledged_at IS NULL AND t.status NOT IN ('done','removed')");
}

}  // namespace tasks

namespace tasks {

namespace {
constexpr std::int64_t kMinutesPerDay = 1440;
}  // namespace

// The offset is in minutes before the date's moment, and the result is in UTC minutes, the scale
// check_now returns. A missing time counts as 09:00.
std::int64_t fire_moment(std::string_view date, const std::optional<std::string>& time, std::int64_t offset,
                         std::int64_t local_offset) {
  const auto day = day_number(date);
  if (!day) throw vx::Failure("That date is not a real date.");
  const auto minute = minute_of_day(time.value_or("09:00"));
  if (!minute) throw vx::Failure("That time is not a real time.");
  // For day number 10 at 09:00 this is 10 * 1440 + 540 = 14940. An offset of 1440 converts 13500,
  // which is 09:00 on day 9; an offset of 30 converts 14940 and then takes off 30.
  const std::int64_t wall = *day * 1440 + *minute;
  // Whole days before keep the clock reading ("the day before" rings at the task's time that day); minutes and
  // hours before are real minutes, counted back from the moment the task's time has on the zone's clock.
  if (offset % kMinutesPerDay == 0) return time_zone::utc_of_wall_clock(wall - offset, local_offset);
  return time_zone::utc_of_wall_clock(wall, local_offset) - offset;
}

std::int64_t insert_reminder_with_base(sqlite3* db, std::int64_t task_id, std::optional<std::int64_t> offset,
                                       std::string_view fire_at, std::optional<std::int64_t> snooze_of,
                                       std::string_view created_at, const std::optional<std::string>& base) {
  sql::Statement(db,
                 "INSERT INTO reminder (task_id, offset_min, fire_at, snooze_of, created_at, base) VALUES (?1, ?2, "
                 "?3, ?4, ?5, ?6)")
      .bind(1, task_id)
      .bind(2, offset)
      .bind(3, fire_at)
      .bind(4, snooze_of)
      .bind(5, created_at)
      .bind(6, base)
      .run();
  // SQLite keeps this id per connection, so it must be read before another insert runs on db.
  return sqlite3_last_insert_rowid(db);
}

}  // namespace tasks

namespace tasks {
namespace {

// A base's moment: for "start" the due pair, else the deadline pair, each falling back to the other.
DatePair moment_of(const std::string& base, const TaskDates& dates) {
  return anchor(base, {dates.due_date, dates.due_time}, {dates.deadline_date, dates.deadline_time});
}

}  // namespace

std::vector<Choice> choices_of(sqlite3* db, std::int64_t task_id) {
  // Fired rows are read too, so a choice lives on after its reminder has rung.
  sql::Statement select(db,
                        "SELECT DISTINCT offset_min, COALESCE(base, 'start') FROM reminder WHERE task_id = ?1 AND "
                        "offset_min IS NOT NULL ORDER BY offset_min");
  select.bind(1, task_id);
  std::vector<Choice> out;
  while (select.step()) {
    Choice choice{select.integer(0), utf8::trim_white_space(select.text(1)) == "deadline" ? "deadline" : "start"};
    // DISTINCT compares the stored text, while the base is trimmed and mapped afterwards, so two
    // rows can turn into the same choice only here.
    if (std::find(out.begin(), out.end(), choice) == out.end()) out.push_back(choice);
  }
  return out;
}

void retire_choice(sqlite3* db, std::int64_t task_id, const std::optional<std::string>& base) {
  // ?2 exists in the SQL only when a base is given, which is why the binding below depends on the
  // same test. Without a base, the choices of both bases are retired.
  const char* of_base = base ? " AND COALESCE(base, 'start') = ?2" : "";
  sql::Statement remove(db, std::string("DELETE FROM reminder WHERE task_id = ?1 AND fired_at IS NULL AND offset_min "
                                        "IS NOT NULL") + of_base);
  sql::Statement keep(db, std::string("UPDATE reminder SET offset_min = NULL WHERE task_id = ?1 AND offset_min IS NOT "
                                      "NULL") + of_base);
  // Delete comes first: the update clears offset_min, and pending rows would then no longer match
  // the delete. Fired rows stay as history, but choices_of no longer lists them.
  for (sql::Statement* statement : {&remove, &keep}) {
    statement->bind(1, task_id);
    if (base) statement->bind(2, *base);
    statement->run();
  }
}

// No transaction is opened here, and fire_moment can throw after rows were deleted, so undoing
// those deletes takes a transaction of the caller's.
void reschedule_reminders(sqlite3* db, std::int64_t task_id, const TaskDates& before, const TaskDates& after,
                          std::string_view now, std::int64_t local_offset) {
  const std::int64_t now_minute = check_now(now);
  // Read before the loop, because the deletes below remove pending rows that may be the only
  // record of a choice.
  const std::vector<Choice> choices = choices_of(db, task_id);
  for (const std::string base : {"start", "deadline"}) {
    const DatePair old_moment = moment_of(base, before), new_moment = moment_of(base, after);
    // Each base is compared by itself, so a new deadline leaves start reminders alone, unless the
    // task has no due date and start falls back to the deadline.
    if (old_moment == new_moment) continue;
    // Reminders that rang for the old moment are answered with now, so unhandled_count stops
    // counting them. unanswer can find them again by that same stamp.
    sql::Statement(db,
                   "UPDATE reminder SET acknowledged_at = ?2 WHERE task_id = ?1 AND fired_at IS NOT NULL AND "
                   "acknowledged_at IS NULL AND COALESCE(base, 'start') = ?3")
        .bind(1, task_id)
        .bind(2, now)
        .bind(3, base)
        .run();
    sql::Statement(db,
                   "DELETE FROM reminder WHERE task_id = ?1 AND fired_at IS NULL AND offset_min IS NOT NULL AND "
                   "COALESCE(base, 'start') = ?2")
        .bind(1, task_id)
        .bind(2, base)
        .run();
    if (!new_moment.present()) continue;
    for (const Choice& choice : choices) {
      if (choice.base != base) continue;
      const std::int64_t fire = fire_moment(*new_moment.date, new_moment.time, choice.offset, local_offset);
      // A moment equal to now or earlier gets no row; it would otherwise be due at once for a time
      // already gone.
      if (fire > now_minute)
        insert_reminder_with_base(db, task_id, choice.offset, stamp_at(fire), std::nullopt, now, base);
    }
  }
}

std::int64_t realign_reminders(sqlite3* db, std::int64_t local_offset) {
  sql::WriteTransaction transaction(db);
  sql::Statement select(db,
                        "SELECT r.id, r.offset_min, COALESCE(r.base, 'start'), r.fire_at, t.due_date, t.due_time, "
                        "t.deadline_date, t.deadline_time FROM reminder r JOIN task t ON t.id = r.task_id WHERE "
                        "r.fired_at IS NULL AND r.offset_min IS NOT NULL");
  // Moves are collected first, so the table is not updated while the select is still reading it.
  std::vector<std::pair<std::int64_t, std::string>> moves;
  while (select.step()) {
    const std::string base = utf8::trim_white_space(select.text(2)) == "deadline" ? "deadline" : "start";
    const DatePair moment =
        moment_of(base, {select.optional_text(4), select.optional_text(5), select.optional_text(6), select.optional_text(7)});
    if (!moment.present()) continue;
    std::string fire;
    try {
      fire = stamp_at(fire_moment(*moment.date, moment.time, select.integer(1), local_offset));
    } catch (const vx::Failure&) {
      continue;  // a stored date this app would not write keeps the moment it has
    }
    // Only rows whose stamp differs are written, so a second run with the same offset returns 0.
    // There is no test against the present: a row moved into the past stays pending and comes up
    // as due.
    if (fire != select.text(3)) moves.emplace_back(select.integer(0), std::move(fire));
  }
  sql::Statement update(db, "UPDATE reminder SET fire_at = ?2 WHERE id = ?1 AND fired_at IS NULL");
  std::int64_t moved = 0;
  for (const auto& [id, fire] : moves) {
    update.reset();
    update.bind(1, id).bind(2, fire);
    moved += update.run();
  }
  transaction.commit();
  return moved;
}

void unanswer(sqlite3* db, std::int64_t task_id, std::string_view stamp) {
  // The stamp must equal the stored text exactly, so answers given at another moment stay
  // answered.
  sql::Statement(db,
                 "UPDATE reminder SET acknowledged_at = NULL WHERE task_id = ?1 AND fired_at IS NOT NULL AND "
                 "acknowledged_at = ?2")
      .bind(1, task_id)
      .bind(2, stamp)
      .run();
}

}  // namespace tasks
