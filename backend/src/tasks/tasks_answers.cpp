/*
 * Carries out the answers to a reminder: acknowledging it, snoozing it, saying not now, undoing
 * either of the last two, and removing its rule. An answer writes its `now` text into the reminder
 * row and into the journal event alike. The undo functions have no other link between the two, so
 * they find what to reverse by comparing those stamps as exact text. The larger answers check and
 * write inside one write transaction, which ends in a commit only when every step succeeded.
 */
#include "tasks/tasks_answers.hpp"

#include <fmt/format.h>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_services.hpp"

namespace tasks {
namespace {

// row_to_reminder reads these columns by position, so their order must stay the same here and in
// unhandled_reminders. A row with an offset but no stored base reads as 'start'; a row without an
// offset has no base at all, whatever is stored.
constexpr const char* kReminderSelect =
    "SELECT id, task_id, offset_min, fire_at, fired_at, acknowledged_at, snooze_of, created_at, (CASE WHEN offset_min "
    "IS NULL THEN NULL ELSE COALESCE(base, 'start') END) FROM reminder WHERE id = ?1";

std::optional<Reminder> find_reminder(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, kReminderSelect);
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  return row_to_reminder(select);
}

// Handled (and fired) at now, keeping the marks it already has.
void mark_handled(sqlite3* db, std::int64_t id, std::string_view now) {
  // A reminder fired at 09:00 and answered at 09:05 keeps 09:00 in fired_at. One answered before
  // its moment gets 09:05 in both columns, and that equality is how the undo later recognises a
  // firing the answer itself caused.
  sql::Statement(db,
                 "UPDATE reminder SET acknowledged_at = COALESCE(acknowledged_at, ?2), fired_at = COALESCE(fired_at, "
                 "?2) WHERE id = ?1")
      .bind(1, id)
      .bind(2, now)
      .run();
}

constexpr const char* kUndoRefused = "That can no longer be undone.";

// The "not now" that answered the reminder when it was handled, if that was the answer.
std::optional<std::int64_t> not_now_event(sqlite3* db, const Reminder& reminder) {
  if (!reminder.acknowledged_at) return std::nullopt;
  // answer_not_now writes the same stamp into the event and the reminder, so equal text links
  // them. A reminder handled in another way normally finds no such event.
  sql::Statement event(db,
                       "SELECT id FROM task_event WHERE task_id = ?1 AND kind = 'edited' AND field = 'not_now' AND at "
                       "= ?2 ORDER BY id DESC LIMIT 1");
  event.bind(1, reminder.task_id).bind(2, *reminder.acknowledged_at);
  if (!event.step()) return std::nullopt;
  return event.integer(0);
}


// The task of an undo, which must still be open.
Task open_task_for_undo(sqlite3* db, std::int64_t task_id) {
  const auto task = get_task(db, task_id);
  if (!task) throw vx::Failure("That task no longer exists.");
  if (task->status == "done" || task->status == "removed") throw vx::Failure(kUndoRefused);
  return *task;
}

void refuse_closed_task(const Task& task) {
  if (task.status == "done") throw vx::Failure("That task is done.");
  if (task.status == "removed") throw vx::Failure("That task was removed. Restore it first.");
}

// When a snooze request fires, and the later due date it moves the task to (a request for a later day).
struct SnoozeMoment {
  std::int64_t moment = 0;
  std::optional<std::string> new_due_date;
};
SnoozeMoment snooze_moment(const Task& task, const Snooze& request, std::int64_t now_minute, std::int64_t offset) {
  SnoozeMoment out;
  // This runs before the date is used below: it throws for a date that clean_date refuses, which
  // is what makes dereferencing `date` valid.
  out.moment = snooze_fires_at(request, now_minute, offset);
  if (const auto* until = std::get_if<SnoozeUntil>(&request)) {
    const auto date = clean_date(until->date);
    // The due date only ever moves later. With a task due 2025-03-10, a snooze until 2025-03-12
    // moves it, while one until 2025-03-10 leaves it alone. Tasks of kind "reminder" and tasks
    // without a due date are never moved.
    if (task.kind != "reminder" && task.due_date && *date > *task.due_date) out.new_due_date = date;
  }
  // Matters for the "until" form, whose date and time may lie in the past; the minutes form adds
  // at least one. A moment equal to the current minute is refused too.
  if (out.moment <= now_minute) throw vx::Failure("Pick a time later than now.");
  return out;
}

// The waiting snooze that this firing of the reminder was already answered with by the same request (as many
// minutes from its making, or the same moment): a repeated press answers with it instead of making another.
std::optional<Reminder> same_snooze(sqlite3* db, const Reminder& reminder, const Snooze& request,
                                    std::int64_t moment) {
  if (!reminder.fired_at) return std::nullopt;
  sql::Statement select(db,
                        "SELECT id FROM reminder WHERE snooze_of = ?1 AND fired_at IS NULL AND acknowledged_at IS "
                        "NULL AND created_at >= ?2 ORDER BY id DESC LIMIT 1");
  // Only a snooze made at or after this firing counts. Equality must pass, because a reminder
  // snoozed before its moment gets the snooze's own `now` as its fired_at.
  select.bind(1, reminder.id).bind(2, *reminder.fired_at);
  if (!select.step()) return std::nullopt;
  Reminder made = get_reminder(db, select.integer(0));
  const auto fires = stamp_minutes(made.fire_at), made_at = stamp_minutes(made.created_at);
  if (!fires || !made_at) return std::nullopt;
  const auto* minutes = std::get_if<SnoozeMinutes>(&request);
  // Minutes are compared as a length, not as a moment. "10 minutes" pressed at 09:00 made a row
  // firing at 09:10; a second press at 09:01 would aim at 09:11, yet 09:10 minus 09:00 is still
  // 10, so the first row is the answer. A snooze until a date compares the moment itself.
  if (minutes ? *fires - *made_at != minutes->minutes : *fires != moment) return std::nullopt;
  return made;
}

}  // namespace

std::int64_t snooze_fires_at(const Snooze& request, std::int64_t now_minute, std::int64_t offset) {
  if (const auto* minutes = std::get_if<SnoozeMinutes>(&request)) {
    // Accepts 1 to 10080 minutes, which is seven days; zero, negative and longer requests all get
    // the same sentence.
    if (minutes->minutes < 1 || minutes->minutes > 10080) throw vx::Failure("Pick a time later than now.");
    return now_minute + minutes->minutes;
  }
  const auto& until = std::get<SnoozeUntil>(request);
  const auto date = clean_date(until.date);
  if (!date) throw vx::Failure("That date is not a real date.");
  // The result is not compared with now_minute here; snooze_moment does that for the snooze path.
  return fire_moment(*date, clean_time(until.time), 0, offset);
}

Reminder row_to_reminder(const sql::Statement& row) {
  std::optional<std::string> base = row.optional_text(8);
  // A stored base is reduced to two values: "deadline" after trimming, or "start" for any other
  // text. A null base stays null, which marks a row that follows neither date.
  if (base) base = utf8::trim_white_space(*base) == "deadline" ? "deadline" : "start";
  return {row.integer(0),       row.integer(1),          row.optional_integer(2), row.text(3), row.optional_text(4),
          row.optional_text(5), row.optional_integer(6), row.text(7),             base};
}

Reminder get_reminder(sqlite3* db, std::int64_t id) {
  auto reminder = find_reminder(db, id);
  if (!reminder) throw vx::Failure("That reminder no longer exists.");
  return std::move(*reminder);
}

Reminder reminder_origin(sqlite3* db, std::int64_t id) {
  Reminder current = get_reminder(db, id);
  // Follows snooze_of back to the row the snoozes began from: if 12 snoozed 9 and 9 snoozed 7,
  // asking for 12 gives 7. A row with its own offset ends the walk, and so does a missing
  // predecessor, in which case the last row found is returned. The limit of 50 links keeps rows
  // that point at each other from looping forever.
  for (int link = 0; link < 50 && current.snooze_of && !current.offset_min; ++link) {
    auto earlier = find_reminder(db, *current.snooze_of);
    if (!earlier) break;
    current = std::move(*earlier);
  }
  return current;
}

vx::ordered_json reminder_to_json(const Reminder& r) {
  using vx::or_null;
  vx::ordered_json o;
  o["id"] = r.id;
  o["taskId"] = r.task_id;
  o["offsetMin"] = or_null(r.offset_min);
  o["fireAt"] = r.fire_at;
  o["firedAt"] = or_null(r.fired_at);
  o["acknowledgedAt"] = or_null(r.acknowledged_at);
  o["snoozeOf"] = or_null(r.snooze_of);
  o["createdAt"] = r.created_at;
  o["base"] = or_null(r.base);
  return o;
}

void acknowledge(sqlite3* db, std::int64_t id, std::string_view now) {
  check_now(now);
  // Called only for its exception: an UPDATE on an unknown id would change no rows and look like
  // success.
  get_reminder(db, id);
  mark_handled(db, id, now);
}

// Uses `now` as given; unlike acknowledge, it does not run check_now, so the caller must pass a
// stamp in the stored form.
void acknowledge_fired(sqlite3* db, std::int64_t task_id, std::string_view now) {
  sql::Statement(db, kAcknowledgeFired)
      .bind(1, task_id)
      .bind(2, now)
      .run();
}

// Reads the request from an object or from an array with the tag first, so ["until", "2025-03-12",
// "09:00"] means the same as an object with kind, date and time. Only `time` may be left out. The
// size of `minutes` and the reality of the date are not checked here but in snooze_fires_at.
Snooze snooze_from_json(const vx::json& value) {
  if (!value.is_object() && !value.is_array())
    throw json_read::Error(json_read::invalid_type(value, "internally tagged enum Snooze"));
  const bool array = value.is_array();
  auto field = [&](std::size_t position, const char* key) -> const vx::json* {
    // A short array yields null, so it is reported as a missing field just like an absent key.
    if (array) return position < value.size() ? &value[position] : nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
  };
  const vx::json* tag = field(0, "kind");
  if (!tag) throw json_read::Error("missing field `kind`");
  const std::string kind = json_read::text(*tag);
  if (kind == "minutes") {
    const vx::json* minutes = field(1, "minutes");
    if (!minutes) throw json_read::Error("missing field `minutes`");
    return SnoozeMinutes{json_read::integer(*minutes)};
  }
  if (kind == "until") {
    const vx::json* date = field(1, "date");
    if (!date) throw json_read::Error("missing field `date`");
    const vx::json* time = field(2, "time");
    return SnoozeUntil{json_read::text(*date), time ? json_read::opt_text(*time) : std::nullopt};
  }
  throw json_read::Error(fmt::format("unknown variant `{}`, expected `minutes` or `until`", json_read::quoted_part(kind)));
}

Reminder snooze(sqlite3* db, std::int64_t id, const Snooze& request, std::string_view now, std::int64_t offset,
                bool by_assistant) {
  const std::int64_t now_minute = check_now(now);
  // The offset is in minutes, so up to 16 hours either way is accepted.
  if (offset < -960 || offset > 960) throw vx::Failure(kTimeZoneSentence);
  // The reminder is read, and its firing found answered or not, inside the write: however many presses reach
  // it at once, one snooze is made and the others answer with it.
  sql::WriteTransaction transaction(db);
  const Reminder reminder = get_reminder(db, id);
  const auto task = get_task(db, reminder.task_id);
  if (!task) throw vx::Failure("That task no longer exists.");
  refuse_closed_task(*task);
  const SnoozeMoment target = snooze_moment(*task, request, now_minute, offset);
  // Nothing has been written at this point, so leaving without a commit loses nothing. The check
  // uses the row as read before mark_handled, which would otherwise fill in fired_at.
  if (auto made = same_snooze(db, reminder, request, target.moment)) return std::move(*made);
  const std::string fire = stamp_at(target.moment);
  const std::optional<std::string>& new_due_date = target.new_due_date;

  mark_handled(db, id, now);
  // Drops an earlier waiting snooze of this reminder, so a new choice replaces the old one. It has
  // to run before the insert, since the new row would match the same condition.
  sql::Statement(db, "DELETE FROM reminder WHERE snooze_of = ?1 AND fired_at IS NULL AND acknowledged_at IS NULL")
      .bind(1, id)
      .run();
  const std::int64_t snooze_id =
      insert_reminder_with_base(db, task->id, std::nullopt, fire, id, now, std::nullopt);
  // The new firing time is stored as the event's target value in exactly the text given to the
  // reminder row; undo_snooze finds the event by that text.
  record_event(db, {task->id, now, by_assistant, "snoozed", "reminder", reminder.fire_at, fire});
  if (new_due_date) {
    sql::Statement(db, "UPDATE task SET due_date = ?2, updated_at = ?3 WHERE id = ?1")
        .bind(1, task->id)
        .bind(2, *new_due_date)
        .bind(3, now)
        .run();
    // `task` was read before the update, so it still holds the old due date for the journal and
    // for the reschedule below. The event shares the stamp of the "snoozed" one, which ties the
    // move to this snooze for the undo.
    record_event(db, {task->id, now, by_assistant, "moved", "due", due_text(task->due_date, task->due_time),
                      due_text(new_due_date, task->due_time)});
    reschedule_reminders(db, task->id, {task->due_date, task->due_time, task->deadline_date, task->deadline_time},
                         {new_due_date, task->due_time, task->deadline_date, task->deadline_time}, now, offset);
  }
  auto answer = get_reminder(db, snooze_id);
  transaction.commit();
  return answer;
}

// Looks without writing or opening a transaction, to tell whether a press would only repeat an
// earlier snooze. An unknown reminder id still throws, because that read stands outside the try
// block.
std::optional<Reminder> snoozed_already(sqlite3* db, std::int64_t id, const Snooze& request, std::string_view now,
                                        std::int64_t offset) {
  const Reminder reminder = get_reminder(db, id);
  const auto task = get_task(db, reminder.task_id);
  if (!task) return std::nullopt;
  try {
    return same_snooze(db, reminder, request, snooze_moment(*task, request, check_now(now), offset).moment);
  } catch (const vx::Failure&) {
    return std::nullopt;  // a request that cannot be met made no snooze; the answer itself says why
  }
}

std::vector<Reminder> unhandled_reminders(sqlite3* db) {
  // The join leaves out reminders of closed tasks even when they were never acknowledged. The
  // earliest firing time comes first, and the id settles ties so the order is stable.
  sql::Statement select(db,
                        "SELECT r.id, r.task_id, r.offset_min, r.fire_at, r.fired_at, r.acknowledged_at, r.snooze_of, "
                        "r.created_at, (CASE WHEN r.offset_min IS NULL THEN NULL ELSE COALESCE(r.base, 'start') END) "
                        "FROM reminder r JOIN task t ON t.id = r.task_id WHERE r.fired_at IS NOT NULL AND "
                        "r.acknowledged_at IS NULL AND t.status NOT IN ('done','removed') ORDER BY r.fire_at, r.id");
  std::vector<Reminder> out;
  while (select.step()) out.push_back(row_to_reminder(select));
  return out;
}

bool answer_not_now(sqlite3* db, std::int64_t id, const std::optional<std::string>& said, std::string_view now,
                    bool by_assistant) {
  check_now(now);
  sql::WriteTransaction transaction(db);
  const Reminder reminder = get_reminder(db, id);
  // A repeated press finds the first event and returns false before anything is written, so the
  // journal gets one entry per answer.
  if (not_now_event(db, reminder)) return false;
  mark_handled(db, id, now);
  record_event(db, {reminder.task_id, now, by_assistant, "edited", "not_now", std::nullopt, said});
  transaction.commit();
  return true;
}

Task undo_not_now(sqlite3* db, std::int64_t id, std::string_view now) {
  check_now(now);
  // Decided inside the write, which begins as a writer so that it waits for a busy store.
  sql::WriteTransaction transaction(db);
  const auto reminder = find_reminder(db, id);
  // The undo window counts from the moment of the answer, not from when the reminder fired.
  if (!reminder || !reminder->acknowledged_at || !within_undo_window(*reminder->acknowledged_at, now))
    throw vx::Failure(kUndoRefused);
  open_task_for_undo(db, reminder->task_id);
  const auto event_id = not_now_event(db, *reminder);
  // Handled without a matching event means the reminder was answered in some other way, which this
  // undo must not take back.
  if (!event_id) throw vx::Failure(kUndoRefused);
  sql::Statement(db, "DELETE FROM task_event WHERE id = ?1").bind(1, *event_id).run();
  // The answer fired the reminder only if its moment had not come: one the watcher fired in the same second
  // stays fired.
  sql::Statement(db,
                 "UPDATE reminder SET fired_at = CASE WHEN fired_at = ?2 AND fire_at > ?2 THEN NULL ELSE fired_at "
                 "END, acknowledged_at = NULL WHERE id = ?1")
      .bind(1, id)
      .bind(2, *reminder->acknowledged_at)
      .run();
  auto answer = require_task(db, reminder->task_id);
  transaction.commit();
  return answer;
}

Task undo_snooze(sqlite3* db, std::int64_t snoozed_id, std::int64_t snooze_id, std::string_view now,
                 std::int64_t offset) {
  check_now(now);
  if (offset < -960 || offset > 960) throw vx::Failure(kTimeZoneSentence);
  // Decided inside the write, which begins as a writer: its reads would otherwise still be open when the write
  // began, and SQLite refuses that at once, without the busy wait, when another caller wrote meanwhile.
  sql::WriteTransaction transaction(db);
  const auto row = find_reminder(db, snooze_id);
  // The snooze must belong to the given reminder and still be waiting; once it has fired or been
  // answered, there is nothing left to take back.
  if (!row || row->snooze_of != snoozed_id || row->fired_at || row->acknowledged_at) throw vx::Failure(kUndoRefused);
  const Task task = open_task_for_undo(db, row->task_id);
  sql::Statement snoozed(db,
                         "SELECT at FROM task_event WHERE task_id = ?1 AND kind = 'snoozed' AND to_value = ?2 ORDER BY "
                         "id DESC LIMIT 1");
  snoozed.bind(1, task.id).bind(2, row->fire_at);
  if (!snoozed.step() || !within_undo_window(snoozed.text(0), now)) throw vx::Failure(kUndoRefused);
  // This is the `now` of the original snooze. The steps below use it to pick out the rows and
  // events that call wrote.
  const std::string stamp = snoozed.text(0);
  sql::Statement moved(db,
                       "SELECT id, from_value FROM task_event WHERE task_id = ?1 AND kind = 'moved' AND field = 'due' "
                       "AND at = ?2 ORDER BY id DESC LIMIT 1");
  // A due-date move by the same snooze carries the same stamp; without one, the task's dates are
  // left alone.
  moved.bind(1, task.id).bind(2, stamp);
  const bool has_move = moved.step();
  const std::int64_t moved_id = has_move ? moved.integer(0) : 0;
  const std::optional<std::string> moved_from = has_move ? moved.optional_text(1) : std::nullopt;

  sql::Statement(db, "DELETE FROM reminder WHERE id = ?1").bind(1, snooze_id).run();
  if (has_move) {
    std::optional<std::string> date, time;
    if (moved_from) {
      // Splits the journal text at the first blank: "2025-03-10 09:00" gives a date and a time,
      // "2025-03-10" a date only. An event with no earlier value leaves both empty, which clears
      // the due date.
      const std::size_t blank = moved_from->find(' ');
      date = moved_from->substr(0, blank);
      if (blank != std::string::npos) time = moved_from->substr(blank + 1);
    }
    // Only the date is written back, since the snooze never changed due_time; the split-off time
    // serves the reschedule below.
    sql::Statement(db, "UPDATE task SET due_date = ?2, updated_at = ?3 WHERE id = ?1")
        .bind(1, task.id)
        .bind(2, date)
        .bind(3, now)
        .run();
    sql::Statement(db, "DELETE FROM task_event WHERE id = ?1").bind(1, moved_id).run();
    // `task` was read before the update, so the first set of dates is the snoozed state and the
    // second the restored one.
    reschedule_reminders(db, task.id, {task.due_date, task.due_time, task.deadline_date, task.deadline_time},
                         {date, time, task.deadline_date, task.deadline_time}, now, offset);
  }
  // What the snooze fired itself is waiting again; a reminder whose moment had come was fired by the watcher,
  // if in the same second, and stays fired: it is back on the waiting list, not due a second time.
  sql::Statement(db,
                 "UPDATE reminder SET fired_at = NULL WHERE task_id = ?1 AND fired_at = ?2 AND acknowledged_at = ?2 "
                 "AND fire_at > ?2")
      .bind(1, task.id)
      .bind(2, stamp)
      .run();
  // Must follow the update above, which recognises its rows by acknowledged_at; clearing that
  // first would leave them marked as fired. Including `now` also reopens rows acknowledged with
  // this call's own stamp.
  sql::Statement(db, "UPDATE reminder SET acknowledged_at = NULL WHERE task_id = ?1 AND acknowledged_at IN (?2, ?3)")
      .bind(1, task.id)
      .bind(2, stamp)
      .bind(3, now)
      .run();
  sql::Statement(db, "DELETE FROM task_event WHERE task_id = ?1 AND kind = 'snoozed' AND at = ?2")
      .bind(1, task.id)
      .bind(2, stamp)
      .run();
  auto answer = require_task(db, task.id);
  transaction.commit();
  return answer;
}

RemovedReminder remove_reminder_rule(sqlite3* db, std::int64_t id, std::string_view now) {
  check_now(now);
  const Reminder reminder = get_reminder(db, id);
  const auto task = get_task(db, reminder.task_id);
  if (!task) throw vx::Failure("That task no longer exists.");
  if (task->status == "removed") throw vx::Failure("That task was removed. Restore it first.");
  // The reminder may be a snooze without a base of its own, so the base comes from the row its
  // chain began with. It decides whether the start or the deadline choice is retired, with "start"
  // when the chain has none.
  const std::string base = reminder_origin(db, id).base.value_or("start");
  sql::WriteTransaction transaction(db);
  // Handling the reminder first also sets fired_at, which keeps this row out of the delete below
  // even when it is itself a waiting snooze.
  mark_handled(db, id, now);
  // Clears every waiting row of the task that has no offset, not only the snoozes of this
  // reminder.
  sql::Statement(db, "DELETE FROM reminder WHERE task_id = ?1 AND fired_at IS NULL AND offset_min IS NULL")
      .bind(1, task->id)
      .run();
  retire_choice(db, task->id, base);
  RemovedReminder removed{require_task(db, task->id), "Reminder removed. The task stays."};
  transaction.commit();
  return removed;
}

}  // namespace tasks
