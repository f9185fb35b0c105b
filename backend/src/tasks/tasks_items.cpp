/*
 * Runs reminder items, which are task rows of kind "reminder": lists them with a summary, pauses
 * and resumes them, turns them into plain tasks, and takes or takes back a round. Each change
 * opens one write transaction, reads the row inside it, writes the row, its journal entries and
 * its reminder rows, and commits last, so a throw on the way leaves no commit. The journal is also
 * working state: the list reads the start of a pause from it, and undoing a take reads the old due
 * date from it. Taking stamps all it touches with the same now, and undoing finds those rows again
 * by that exact stamp.
 */
#include "tasks/tasks_items.hpp"

#include <fmt/format.h>

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/reminders_phrases.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_repeat_step.hpp"
#include "tasks/tasks_repeat_words.hpp"
#include "tasks/tasks_services.hpp"

namespace tasks {
namespace {

constexpr const char* kUndoRefused = "That can no longer be undone.";
// Indexed by weekday(), so the order must stay Monday first.
constexpr const char* kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The round's minute of the day: its due time, 09:00 without a valid one.
std::int64_t round_minute(const std::optional<std::string>& time) {
  // A missing time and one that minute_of_day cannot read both end at 540, which is 9 * 60. The
  // list query and next_time use 09:00 for a missing time too, so the three must change together.
  const auto minute = time ? minute_of_day(*time) : std::nullopt;
  return minute.value_or(540);
}

// A repeating item gets its rule in words, a single one its date, both followed by the clock time.
// For 2024-06-03 without a rule the text starts "Once, Mon 3 Jun, ". A missing or unreadable date
// leaves just "Once, " and the time.
std::string summary_of(const Task& item, const std::optional<Repeat>& rule) {
  const std::string clock = reminders::clock_text(round_minute(item.due_time));
  if (rule) return fmt::format("{}, {}", repeat_words(*rule, item.due_date), clock);
  const auto day = item.due_date ? day_number(*item.due_date) : std::nullopt;
  if (!day) return "Once, " + clock;
  const vx::CivilDate date = vx::civil_from_days(*day);
  return fmt::format("Once, {} {} {}, {}", kShortDays[weekday(*day)], date.day, kMonths[date.month - 1], clock);
}

// The row holds only the paused flag, so the moment comes from the newest journal entry that
// record_paused wrote with "true". Without such an entry the answer is none, even for a paused
// item.
std::optional<std::string> paused_since(sqlite3* db, std::int64_t id) {
  sql::Statement select(db,
                        "SELECT at FROM task_event WHERE task_id = ?1 AND kind = 'edited' AND field = 'paused' AND "
                        "to_value = 'true' ORDER BY id DESC LIMIT 1");
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  return select.text(0);
}

// The old value is written as the opposite of the new one, not read from the row, so call this
// only when the flag really changes.
void record_paused(sqlite3* db, std::int64_t id, std::string_view now, bool by_assistant, bool paused) {
  record_event(db, {id, now, by_assistant, "edited", "paused", paused ? "false" : "true", paused ? "true" : "false"});
}

// Minutes from UTC, up to 16 hours either way (16 * 60 = 960), both ends included.
void check_offset(std::int64_t offset) {
  if (offset < -960 || offset > 960) throw vx::Failure(kTimeZoneSentence);
}


}  // namespace

// Lets a done item through, so a caller that needs an open one must check the status itself. Call
// it inside the write transaction, so that the row checked is the row then changed.
Task require_item(sqlite3* db, std::int64_t id) {
  const Task item = require_task(db, id);
  if (item.kind != "reminder") throw vx::Failure("That is a task, not a reminder.");
  if (item.status == "removed") throw vx::Failure("That task was removed. Restore it first.");
  return item;
}

// An empty view means the same as "all". The condition is built from fixed text, never from the
// view's own words.
ReminderItems reminder_items(sqlite3* db, std::string_view view, std::string_view now) {
  const std::int64_t now_minute = check_now(now);
  const std::string_view name = utf8::trim_white_space(view);
  std::string condition;
  if (name == "on") condition = " AND t.paused = 0";
  else if (name == "paused") condition = " AND t.paused <> 0";
  else if (!name.empty() && name != "all") throw vx::Failure("That view is not one the app knows.");
  ReminderItems out;
  // A done item stays listed for 1440 minutes, one day, after done_at. Running items come before
  // paused ones, open before done, and undated before dated. The row limit travels at the end of
  // the ordering text, so it must stay the last thing there.
  const auto items = tasks_where(
      db,
      "t.kind = 'reminder' AND t.status <> 'removed' AND NOT (t.status = 'done' AND t.done_at < ?1)" + condition,
      "t.paused, (t.status = 'done'), t.due_date IS NOT NULL, t.due_date, COALESCE(t.due_time, '09:00'), t.sort, "
      "t.id LIMIT 2000",
      {stamp_at(now_minute - 1440)});
  for (const Task& item : items) {
    ReminderItem entry{item, std::nullopt, "", std::nullopt, std::nullopt, std::nullopt};
    if (item.repeat_id) entry.repeat = load_repeat(db, *item.repeat_id);
    if (item.paused) entry.paused_since = paused_since(db, item.id);
    entry.summary = summary_of(item, entry.repeat);
    // A done or paused item has no next round to show. An open one without a date still gets a
    // next_time, with next_date left empty.
    if (item.status == "todo" && !item.paused) {
      entry.next_date = item.due_date;
      entry.next_time = item.due_time.value_or("09:00");
    }
    out.items.push_back(std::move(entry));
  }
  // Both counts cover the whole table, whatever the view or the row limit. A done item still in
  // the list is not counted as on.
  out.on = sql::integer_of(db, "SELECT COUNT(*) FROM task WHERE kind = 'reminder' AND paused = 0 AND status = 'todo'");
  out.paused =
      sql::integer_of(db, "SELECT COUNT(*) FROM task WHERE kind = 'reminder' AND paused <> 0 AND status <> 'removed'");
  return out;
}

// Leaves the due date as it is; unpause_in catches it up later. Pausing a paused item returns it
// unchanged and adds no journal entry.
Task pause_item(sqlite3* db, std::int64_t id, std::string_view now, bool by_assistant) {
  check_now(now);
  sql::WriteTransaction transaction(db);
  const Task item = require_item(db, id);
  if (item.paused) return item;
  if (item.status != "todo") throw vx::Failure("That reminder is done.");
  sql::Statement(db, "UPDATE task SET paused = 1, updated_at = ?2 WHERE id = ?1").bind(1, id).bind(2, now).run();
  record_paused(db, id, now, by_assistant, true);
  acknowledge_fired(db, id, now);
  // Read back before the commit, so the answer is this edit's own result and not that of a later
  // writer.
  auto answer = require_task(db, id);
  transaction.commit();
  return answer;
}

// Opens no transaction: the caller must hold one and have checked that the item is paused. Returns
// a sentence for the person when no coming round could be found, otherwise none.
std::optional<std::string> unpause_in(sqlite3* db, const Task& item, std::string_view now, std::int64_t now_minute,
                                      std::int64_t offset, bool by_assistant) {
  const std::optional<Repeat> rule = item.repeat_id ? load_repeat(db, *item.repeat_id) : std::nullopt;
  const std::int64_t minute = round_minute(item.due_time);
  const auto day = item.due_date ? day_number(*item.due_date) : std::nullopt;
  std::optional<std::string> notice;
  std::optional<std::int64_t> new_day = day;
  bool ended = false;
  // Rounds are stepped on the wall clock, against now as the clock reads it.
  const std::int64_t local_now = time_zone::wall_clock_of_utc(now_minute, offset);
  if (day && rule) {
    std::int64_t next = *day;
    // A round due exactly now counts as passed. With a daily rule, a round on the 3rd at 09:00 and
    // a resume on the 5th at 10:00, this steps to the 4th, the 5th and stops at the 6th; a resume
    // at 08:00 stops at the 5th. The step cap keeps the loop finite.
    for (int steps = 0; next * 1440 + minute <= local_now && steps < kCatchUpSteps; ++steps) next = step(*rule, next);
    // Past the rule's last day the stored date is kept, and the ended flag stops new reminders
    // from being made below.
    if (next > last_round_day(*rule)) {
      ended = true;
      notice = "Its repeat has ended. Pick a new time to be reminded.";
    } else {
      new_day = next;
    }
  } else if (day) {
    // A single reminder is never moved. It is resumed with its old date, and the notice asks for a
    // new one.
    if (*day * 1440 + minute <= local_now && item.status == "todo")
      notice = "Its time has passed. Pick a new time to be reminded.";
  }
  const std::optional<std::string> new_date = new_day ? std::optional(date_text(*new_day)) : std::nullopt;
  sql::Statement(db, "UPDATE task SET paused = 0, due_date = ?2, updated_at = ?3 WHERE id = ?1")
      .bind(1, item.id)
      .bind(2, new_date)
      .bind(3, now)
      .run();
  record_paused(db, item.id, now, by_assistant, false);
  // Read before the delete below, so the list cannot depend on the rows about to go.
  const std::vector<Choice> choices = choices_of(db, item.id);
  sql::Statement(db, "DELETE FROM reminder WHERE task_id = ?1 AND fired_at IS NULL").bind(1, item.id).run();
  if (item.status == "todo" && !ended && new_date) {
    for (const Choice& choice : choices) {
      // The fire moment is compared with now in UTC, unlike the rounds above, which use the wall
      // clock. A choice may already have passed although its round is still ahead; it gets no row,
      // so resuming does not ring at once for it.
      const std::int64_t fire = fire_moment(*new_date, item.due_time, choice.offset, offset);
      if (fire > now_minute) insert_reminder_with_base(db, item.id, choice.offset, stamp_at(fire), std::nullopt, now,
                                                       choice.base);
    }
  }
  return notice;
}

Resumed resume_item(sqlite3* db, std::int64_t id, std::string_view now, std::int64_t offset, bool by_assistant) {
  const std::int64_t now_minute = check_now(now);
  check_offset(offset);
  sql::WriteTransaction transaction(db);
  const Task item = require_item(db, id);
  // Not paused means nothing to do: no write, no journal entry, no notice.
  if (!item.paused) return {item, std::nullopt};
  auto notice = unpause_in(db, item, now, now_minute, offset, by_assistant);
  Resumed resumed{require_task(db, id), std::move(notice)};
  transaction.commit();
  return resumed;
}

Task item_to_task(sqlite3* db, std::int64_t id, std::string_view now, std::int64_t offset, bool by_assistant) {
  const std::int64_t now_minute = check_now(now);
  check_offset(offset);
  sql::WriteTransaction transaction(db);
  const Task item = require_item(db, id);
  if (item.status != "todo") throw vx::Failure("That reminder is done.");
  // Catches up the due date and rebuilds the waiting reminders while the row is still a reminder.
  // The notice is dropped, as this function answers with the task alone.
  if (item.paused) unpause_in(db, item, now, now_minute, offset, by_assistant);
  sql::Statement(db, "UPDATE task SET kind = 'task', paused = 0, updated_at = ?2 WHERE id = ?1")
      .bind(1, id)
      .bind(2, now)
      .run();
  record_event(db, {id, now, by_assistant, "edited", "kind", "reminder", "task"});
  auto answer = require_task(db, id);
  transaction.commit();
  return answer;
}

// Moves a repeating item to its next round, or marks the item done when there is none. Taking a
// done item again succeeds and writes nothing.
CompleteOutcome take_reminder_item(sqlite3* db, std::int64_t id, std::string_view now, std::int64_t today,
                                   std::int64_t offset, bool by_assistant) {
  const std::int64_t now_minute = check_now(now);
  const std::string local = stamp_at(now_minute + offset).substr(0, 16);
  sql::WriteTransaction transaction(db);
  const auto item = get_task(db, id);
  if (!item) throw vx::Failure("That task no longer exists.");
  if (item->kind != "reminder") throw vx::Failure("That is a task, not a reminder.");
  if (item->status == "done") return {.done = true};
  if (item->status == "removed") throw vx::Failure("That task was removed. Restore it first.");
  // A second take within three seconds is the same tap arriving twice.
  if (item->last_taken) {
    // A gap of 0, 1 or 2 seconds is the same tap; 3 seconds, or a negative gap from a clock set
    // back, is a new take. Without this a double tap would skip a round. The answer carries the
    // date the first tap already moved to.
    const auto then = stamp_seconds(item->last_taken->at), current = stamp_seconds(now);
    if (then && current && *current - *then >= 0 && *current - *then <= 2)
      return {.done = true, .next_due = item->repeat_id ? item->due_date : std::nullopt};
  }
  const std::optional<Repeat> rule = item->repeat_id ? load_repeat(db, *item->repeat_id) : std::nullopt;
  const auto due_day = item->due_date ? day_number(*item->due_date) : std::nullopt;
  // Stays empty without a rule, without a readable due date or once the rule has ended; that alone
  // selects the done branch below.
  std::optional<std::string> next;
  if (rule && due_day) {
    const NextDue step_on = next_due(*rule, *due_day, today);
    if (step_on.alive) next = date_text(step_on.day);
  }
  // Both columns get the same stamp on purpose: undo_taken knows the rows a take silenced by
  // fired_at and acknowledged_at being equal to the take's time.
  sql::Statement(db,
                 "UPDATE reminder SET fired_at = ?2, acknowledged_at = ?2 WHERE task_id = ?1 AND fired_at IS NULL AND "
                 "offset_min IS NULL")
      .bind(1, id)
      .bind(2, now)
      .run();
  // The old value is the due date of the round taken, from the item as read before any update.
  // undo_taken writes it back, so it must not become the new date.
  auto record_take = [&] { record_event(db, {id, now, by_assistant, "taken", "round", item->due_date, local}); };
  if (next) {
    sql::Statement(db, "UPDATE task SET due_date = ?2, updated_at = ?3 WHERE id = ?1")
        .bind(1, id)
        .bind(2, *next)
        .bind(3, now)
        .run();
    acknowledge_fired(db, id, now);
    record_take();
    reschedule_reminders(db, id, {item->due_date, item->due_time, item->deadline_date, item->deadline_time},
                         {next, item->due_time, std::nullopt, std::nullopt}, now, offset);
  } else {
    mark_done(db, id, item->status, now, by_assistant);
    record_take();
    // With no round left, rows with an offset are silenced as well, again with the take's stamp so
    // that undoing can wake them.
    sql::Statement(db, "UPDATE reminder SET fired_at = ?2, acknowledged_at = ?2 WHERE task_id = ?1 AND fired_at IS NULL")
        .bind(1, id)
        .bind(2, now)
        .run();
  }
  // Keeps the newest 100 takes of this item. The one just written has the highest id, so it stays
  // and can be undone.
  sql::Statement(db,
                 "DELETE FROM task_event WHERE task_id = ?1 AND kind = 'taken' AND id NOT IN (SELECT id FROM "
                 "task_event WHERE task_id = ?1 AND kind = 'taken' ORDER BY id DESC LIMIT 100)")
      .bind(1, id)
      .run();
  transaction.commit();
  return {.done = true, .next_due = next};
}

// Takes back the newest take while its undo window is open: first the row, then the reminders the
// take silenced, then any that must be built anew.
Task undo_taken(sqlite3* db, std::int64_t id, std::string_view now, std::int64_t offset) {
  const std::int64_t now_minute = check_now(now);
  check_offset(offset);
  sql::WriteTransaction transaction(db);
  const Task item = require_task(db, id);
  if (item.kind != "reminder") throw vx::Failure("That is a task, not a reminder.");
  // A removed item stays removed: taking a round back must not bring it back to life behind the person's back.
  if (item.status == "removed") throw vx::Failure("That task was removed. Restore it first.");
  sql::Statement newest(db,
                        "SELECT id, at, from_value FROM task_event WHERE task_id = ?1 AND kind = 'taken' ORDER BY id "
                        "DESC LIMIT 1");
  newest.bind(1, id);
  // The step must come first, since the time is read from the row it finds.
  if (!newest.step() || !within_undo_window(newest.text(1), now)) throw vx::Failure(kUndoRefused);
  const std::int64_t event_id = newest.integer(0);
  const std::string taken_at = newest.text(1);
  const std::optional<std::string> round = newest.optional_text(2);
  sql::Statement(db, "DELETE FROM task_event WHERE id = ?1").bind(1, event_id).run();
  if (item.status == "done") {
    sql::Statement(db, "UPDATE task SET status = 'todo', done_at = NULL, updated_at = ?2 WHERE id = ?1")
        .bind(1, id)
        .bind(2, now)
        .run();
    // Removes the done entry written in the same call as the take, found by their shared stamp.
    // The due date needs no change here, because a take moves it only when there is a next round.
    sql::Statement(db, "DELETE FROM task_event WHERE task_id = ?1 AND kind = 'done' AND at = ?2")
        .bind(1, id)
        .bind(2, taken_at)
        .run();
  } else if (round && day_number(*round)) {
    sql::Statement(db, "UPDATE task SET due_date = ?2, updated_at = ?3 WHERE id = ?1")
        .bind(1, id)
        .bind(2, *round)
        .bind(3, now)
        .run();
    // These rows wait for the later round the take moved to. Rows without an offset are left
    // alone.
    sql::Statement(db, "DELETE FROM reminder WHERE task_id = ?1 AND fired_at IS NULL AND offset_min IS NOT NULL")
        .bind(1, id)
        .run();
  }
  // Only what the take fired itself waits again: a reminder whose moment had come may have rung that second.
  sql::Statement(db,
                 "UPDATE reminder SET fired_at = NULL WHERE task_id = ?1 AND acknowledged_at = ?2 AND fired_at = ?2 "
                 "AND fire_at > ?2")
      .bind(1, id)
      .bind(2, taken_at)
      .run();
  // Must follow the update above, which finds its rows by this same acknowledged_at; cleared
  // first, they would stay fired. A reminder that had really rung keeps fired_at and only becomes
  // unacknowledged again.
  sql::Statement(db, "UPDATE reminder SET acknowledged_at = NULL WHERE task_id = ?1 AND acknowledged_at = ?2")
      .bind(1, id)
      .bind(2, taken_at)
      .run();
  const Task after = require_task(db, id);
  const bool has_waiting_offset =
      sql::Statement(db, "SELECT 1 FROM reminder WHERE task_id = ?1 AND fired_at IS NULL AND offset_min IS NOT NULL")
          .bind(1, id)
          .step();
  // Builds rows from the choices only if none with an offset is waiting, so reminders woken above
  // are not doubled.
  if (after.status == "todo" && !has_waiting_offset) {
    for (const Choice& choice : choices_of(db, id)) {
      // The deadline pair is passed empty, and a choice left without a date to count from is
      // skipped.
      const DatePair moment = anchor(choice.base, {after.due_date, after.due_time}, {});
      if (!moment.present()) continue;
      const std::int64_t fire = fire_moment(*moment.date, moment.time, choice.offset, offset);
      if (fire > now_minute)
        insert_reminder_with_base(db, id, choice.offset, stamp_at(fire), std::nullopt, now, choice.base);
    }
  }
  auto answer = require_task(db, id);
  transaction.commit();
  return answer;
}

vx::ordered_json reminder_items_to_json(const ReminderItems& list) {
  using vx::or_null;
  vx::ordered_json items = vx::ordered_json::array();
  for (const ReminderItem& item : list.items) {
    vx::ordered_json o;
    o["task"] = task_to_json(item.task);
    o["repeat"] = item.repeat ? repeat_to_json(*item.repeat) : vx::ordered_json(nullptr);
    o["summary"] = item.summary;
    o["nextDate"] = or_null(item.next_date);
    o["nextTime"] = or_null(item.next_time);
    o["pausedSince"] = or_null(item.paused_since);
    items.push_back(std::move(o));
  }
  vx::ordered_json out;
  out["items"] = std::move(items);
  out["on"] = list.on;
  out["paused"] = list.paused;
  return out;
}

vx::ordered_json resumed_to_json(const Resumed& resumed) {
  vx::ordered_json out;
  out["task"] = task_to_json(resumed.task);
  out["notice"] = vx::or_null(resumed.notice);
  return out;
}

}  // namespace tasks
