#include "tasks/tasks_lifecycle.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "common/failure.hpp"
#include "common/civil_days.hpp"
#include "common/json_read.hpp"
#include "common/text_fields.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/goals.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/tasks_attachments.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_items.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_repeat.hpp"
#include "tasks/tasks_repeat_step.hpp"
#include "tasks/tasks_services.hpp"

namespace tasks {
namespace {

const vx::json kNull;

const vx::json& field_or_null(const json_read::Fields& fields, std::size_t i, const char* key) {
  const vx::json* found = fields.find(i, key);
  return found ? *found : kNull;
}

void check_note(std::string_view note) { check_len(note, kNoteLimit); }

std::int64_t today_number(std::string_view today) {
  const auto day = day_number(today);
  if (!day) throw vx::Failure("That date is not a real date.");
  return *day;
}

struct RollOver {
  Repeat rule;
  std::string next_due;
};

// Whether the task moves on to a next round instead of finishing, and to which day.
std::optional<RollOver> roll_over_of(sqlite3* db, const Task& task, std::int64_t today) {
  if (!task.repeat_id || !task.due_date) return std::nullopt;
  const auto rule = load_repeat(db, *task.repeat_id);
  const auto due_day = day_number(*task.due_date);
  if (!rule || !due_day) return std::nullopt;
  const NextDue next = next_due(*rule, *due_day, today);
  if (!next.alive) return std::nullopt;
  return RollOver{*rule, date_text(next.day)};
}

void roll_over(sqlite3* db, const Task& task, const RollOver& next, std::string_view now, std::int64_t offset,
               bool by_assistant) {
  sql::Statement(db, "UPDATE task SET status = 'todo', done_at = NULL, due_date = ?2, updated_at = ?3 WHERE id = ?1")
      .bind(1, task.id)
      .bind(2, next.next_due)
      .bind(3, now)
      .run();
  EventWriter events(db);
  events.write({task.id, now, by_assistant, "done", "due", task.due_date, next.next_due});
  sql::Statement reopen(db, "UPDATE task SET status = 'todo', done_at = NULL, updated_at = ?2 WHERE id = ?1");
  for (const Descendant& below : descendants(db, task.id)) {
    if (below.status == "todo" || below.status == "removed") continue;
    reopen.bind(1, below.id).bind(2, now).run();
    reopen.reset();
    events.write({below.id, now, by_assistant, "status", "status", below.status, "todo"});
  }
  reschedule_reminders(db, task.id, {task.due_date, task.due_time, task.deadline_date, task.deadline_time},
                       {next.next_due, task.due_time, task.deadline_date, task.deadline_time}, now, offset);
}

// Marks tasks done with statements prepared once for a task and all its sub-tasks.
class DoneMarker {
 public:
  explicit DoneMarker(sqlite3* db)
      : done_(db, "UPDATE task SET status = 'done', done_at = ?2, updated_at = ?2 WHERE id = ?1"),
        events_(db),
        acknowledge_(db, kAcknowledgeFired) {}

  void mark(std::int64_t id, std::string_view status, std::string_view now, bool by_assistant) {
    done_.bind(1, id).bind(2, now).run();
    done_.reset();
    events_.write({id, now, by_assistant, "done", "status", std::string(status), "done"});
    acknowledge_.bind(1, id).bind(2, now).run();
    acknowledge_.reset();
  }

 private:
  sql::Statement done_;
  EventWriter events_;
  sql::Statement acknowledge_;
};

void check_round_input(const CompleteInput& input) {
  check_note(input.note);
  check_attachments(input.attachments);
}

// The attachments kept with the task since it was done (its current round).
std::vector<AttachmentInput> round_attachments(sqlite3* db, std::int64_t task_id, std::string_view since) {
  sql::Statement select(db,
                        "SELECT kind, name, stored_path, size FROM attachment WHERE task_id = ?1 AND created_at >= ?2");
  select.bind(1, task_id).bind(2, since);
  std::vector<AttachmentInput> out;
  while (select.step()) out.push_back({select.text(0), select.text(1), select.text(2), select.integer(3)});
  return out;
}

bool same_attachment(const std::optional<std::filesystem::path>& folder, const AttachmentInput& kept,
                     const AttachmentInput& given) {
  if (kept.kind != given.kind || kept.size != given.size || kept.name != utf8::trim_white_space(given.name))
    return false;
  if (given.kind != "file") return kept.stored_path == given.stored_path;
  return folder && task_files::same_copies(*folder, kept.stored_path, given.stored_path);
}

// Whether the task's current round already holds this note whole: its text said the same way, and every
// attachment matched by one kept since the task was done. A note with nothing to keep is never held.
bool round_holds(sqlite3* db, const Task& task, std::string_view note, bool said,
                 const std::vector<AttachmentInput>& attachments) {
  const std::string_view text = utf8::trim_white_space(note);
  if (text.empty() && attachments.empty()) return false;
  const std::string since = task.done_at.value_or("");
  if (!text.empty()) {
    sql::Statement same(db,
                        "SELECT 1 FROM completion WHERE task_id = ?1 AND note = ?2 AND said = ?3 AND created_at >= ?4");
    same.bind(1, task.id).bind(2, text).bind(3, std::int64_t{said}).bind(4, since);
    if (!same.step()) return false;
  }
  std::vector<AttachmentInput> kept = round_attachments(db, task.id, since);
  const auto folder = task_files::dir_of(db);
  for (const AttachmentInput& given : attachments) {
    const auto match = std::find_if(kept.begin(), kept.end(),
                                    [&](const AttachmentInput& one) { return same_attachment(folder, one, given); });
    if (match == kept.end()) return false;
    kept.erase(match);
  }
  return true;
}

// Presses of one completion reach the store one after another, each after the one before it committed. A press
// that arrived within this many seconds of the answer to the series' newest round, carrying what that round
// holds, was made at the same time as the press that completed it (a double click, a second window): it is
// answered with that round. The answer's moment is counted from, not the round's stamp, since a second press may
// wait for a worker behind slow calls long after it was made.
constexpr std::chrono::seconds kSamePress{5};

using Moment = std::chrono::steady_clock::time_point;

// When this process answered each series' newest round, for the presses after it. Keyed by the live task's uid,
// which no other task of any store shares, so it holds one entry a series. None is dropped for its age: a press
// that arrived in time may run long after, behind slow calls, when another series' Done has come and gone.
class AnsweredRounds {
 public:
  void record(const std::string& live_uid, std::int64_t round_id, Moment at) {
    std::lock_guard lock(mutex_);
    rounds_[live_uid] = {round_id, at};
  }
  // When the round was answered, if this process answered it.
  std::optional<Moment> answered(const std::string& live_uid, std::int64_t round_id) {
    std::lock_guard lock(mutex_);
    const auto found = rounds_.find(live_uid);
    if (found == rounds_.end() || found->second.round_id != round_id) return std::nullopt;
    return found->second.at;
  }

 private:
  struct Round {
    std::int64_t round_id = 0;
    Moment at;
  };
  std::mutex mutex_;
  std::map<std::string, Round> rounds_;
};

AnsweredRounds& answered_rounds() {
  static AnsweredRounds rounds;
  return rounds;
}

// Whether a press arriving at `pressed` (now stamp `now`) belongs to the press that made `round`. A round this
// process answered is judged by that answer's moment; one it did not (made before a restart) by its stamp.
bool same_press(const Task& live, const Task& round, std::string_view now, Moment pressed) {
  if (const auto answered = answered_rounds().answered(live.uid, round.id)) return pressed <= *answered + kSamePress;
  const auto made = stamp_seconds(round.created_at), at = stamp_seconds(now);
  return made && at && *at - *made >= 0 && *at - *made <= kSamePress.count();
}

// The round of the series just completed by a press at the same time as this one, if there is one.
std::optional<Task> round_pressed_with(sqlite3* db, const Task& live, const CompleteInput& input,
                                       std::string_view now, Moment pressed) {
  sql::Statement newest(db,
                        "SELECT e.task_id FROM task_event e WHERE e.kind = 'created' AND e.field = 'repeat_of' AND "
                        "e.to_value = ?1 ORDER BY e.task_id DESC LIMIT 1");
  newest.bind(1, live.uid);
  if (!newest.step()) return std::nullopt;
  const auto round = get_task(db, newest.integer(0));
  if (!round || round->status != "done" || !same_press(live, *round, now, pressed)) return std::nullopt;
  const bool nothing_to_keep = utf8::trim_white_space(input.note).empty() && input.attachments.empty();
  if (!nothing_to_keep && !round_holds(db, *round, input.note, input.said, input.attachments)) return std::nullopt;
  return round;
}

}  // namespace

AttachmentInput attachment_input_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "AttachmentInput", 4);
  AttachmentInput out;
  out.kind = json_read::text(fields.require(0, "kind"));
  out.name = text_fields::one_line(json_read::text(fields.require(1, "name")));
  out.stored_path = json_read::text(fields.require(2, "storedPath"));
  out.size = json_read::integer(fields.require(3, "size"));
  return out;
}

std::vector<AttachmentInput> attachment_inputs_from_json(const vx::json& value) {
  if (!value.is_array()) throw json_read::Error(json_read::invalid_type(value, "a sequence"));
  std::vector<AttachmentInput> out;
  for (const auto& item : value) out.push_back(attachment_input_from_json(item));
  return out;
}

CompleteInput complete_input_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "CompleteInput", 4);
  CompleteInput out;
  if (const vx::json* note = fields.find(0, "note")) out.note = text_fields::many_lines(json_read::text(*note));
  if (const vx::json* said = fields.find(1, "said")) out.said = json_read::boolean(*said);
  if (const vx::json* list = fields.find(2, "attachments")) out.attachments = attachment_inputs_from_json(*list);
  if (const vx::json* children = fields.find(3, "completeChildren"))
    out.complete_children = json_read::boolean(*children);
  return out;
}

void mark_done(sqlite3* db, std::int64_t id, std::string_view status, std::string_view now, bool by_assistant) {
  DoneMarker(db).mark(id, status, now, by_assistant);
}

std::int64_t insert_done_copy(sqlite3* db, const Task& live, std::string_view now, bool by_assistant) {
  sql::Statement insert(db,
                        "INSERT INTO task (uid, parent_id, title, notes, status, priority, category_id, starred, "
                        "evening, due_date, due_time, timebox_start, timebox_min, repeat_id, source, source_text, "
                        "sort, created_at, updated_at, done_at) SELECT ?2, NULL, title, notes, 'done', priority, "
                        "category_id, starred, evening, due_date, due_time, timebox_start, timebox_min, NULL, source, "
                        "source_text, sort, ?3, ?3, ?3 FROM task WHERE id = ?1");
  insert.bind(1, live.id).bind(2, new_uid()).bind(3, now);
  if (insert.run() != 1) throw vx::Failure("That task no longer exists.");
  const std::int64_t copy = sqlite3_last_insert_rowid(db);
  record_event(db, {copy, now, by_assistant, "created", "repeat_of", std::nullopt, live.uid});
  record_event(db, {copy, now, by_assistant, "done", "status", live.status, "done"});
  return copy;
}

void add_completion_rows(sqlite3* db, std::int64_t task_id, std::string_view note, bool said,
                         const std::vector<AttachmentInput>& attachments, std::string_view now) {
  const std::string_view kept = utf8::trim_white_space(note);
  if (!kept.empty()) {
    sql::Statement(db, "INSERT INTO completion (task_id, note, said, created_at) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, task_id)
        .bind(2, kept)
        .bind(3, said ? 1 : 0)
        .bind(4, now)
        .run();
  }
  for (const AttachmentInput& a : attachments) {
    sql::Statement(db,
                   "INSERT INTO attachment (task_id, kind, name, stored_path, size, created_at) VALUES (?1, ?2, ?3, "
                   "?4, ?5, ?6)")
        .bind(1, task_id)
        .bind(2, a.kind)
        .bind(3, utf8::trim_white_space(a.name))
        .bind(4, a.stored_path)
        .bind(5, a.size)
        .bind(6, now)
        .run();
  }
}

void check_before_attaching(sqlite3* db, std::int64_t id, bool note_only) {
  const Task task = require_task(db, id);
  if (note_only) {
    if (task.status != "done") throw vx::Failure(kDoneFirst);
  } else if (task.status == "removed") {
    throw vx::Failure(kRemovedFirst);
  } else if (task.kind == "reminder") {
    throw vx::Failure(kNoReminderNotes);
  }
}

CompleteOutcome complete_task(sqlite3* db, std::int64_t id, const CompleteInput& input, std::string_view now,
                              std::string_view today, std::int64_t offset, bool by_assistant,
                              std::optional<Moment> pressed_at) {
  const Moment pressed = pressed_at.value_or(std::chrono::steady_clock::now());
  check_now(now);
  check_offset_minutes(offset);
  const std::int64_t today_day = today_number(today);
  check_round_input(input);
  // Everything below decides from what it reads, so it reads inside the write: a second caller at the same
  // time sees the first one's result (the next round, or the task done) instead of completing it again.
  sql::WriteTransaction transaction(db);
  const Task task = require_task(db, id);

  if (task.kind == "reminder") {
    if (task.status == "removed") throw vx::Failure(kRemovedFirst);
    if (!utf8::trim_white_space(input.note).empty() || !input.attachments.empty())
      throw vx::Failure(kNoReminderNotes);
    if (task.status == "done") return {.done = true};
    CompleteOutcome taken = take_reminder_item(db, id, now, today_day, offset, by_assistant);
    transaction.commit();
    return taken;
  }
  if (task.status == "done") {
    // A note sent again (a second press) is kept once, as a later note is.
    if (!round_holds(db, task, input.note, input.said, input.attachments))
      add_completion_rows(db, id, input.note, input.said, input.attachments, now);
    transaction.commit();
    return {.done = true, .record_id = id};
  }
  if (task.status == "removed") throw vx::Failure(kRemovedFirst);

  const std::vector<Descendant> open = open_descendants(db, id);
  if (!open.empty() && !input.complete_children)
    return {.done = false, .open_subtasks = static_cast<std::int64_t>(open.size())};
  const std::optional<RollOver> next = roll_over_of(db, task, today_day);

  if (next) {
    if (const auto round = round_pressed_with(db, task, input, now, pressed))
      return {.done = true, .record_id = round->id, .next_due = task.due_date};
  }

  CompleteOutcome outcome{.done = true, .completed_subtasks = static_cast<std::int64_t>(open.size())};
  if (next) {
    const std::int64_t copy = insert_done_copy(db, task, now, by_assistant);
    roll_over(db, task, *next, now, offset, by_assistant);
    add_completion_rows(db, copy, input.note, input.said, input.attachments, now);
    outcome.record_id = copy;
    outcome.next_due = next->next_due;
  } else {
    DoneMarker marker(db);
    for (const Descendant& below : open) marker.mark(below.id, below.status, now, by_assistant);
    marker.mark(id, task.status, now, by_assistant);
    if (!task.parent_id) {
      const GoalLink goal = own_goal(db, id);
      if (goal.goal_id) outcome.goal_finished = goals::finish_if_complete(db, *goal.goal_id, now);
    }
    add_completion_rows(db, id, input.note, input.said, input.attachments, now);
    outcome.record_id = id;
  }
  transaction.commit();
  if (next) answered_rounds().record(task.uid, *outcome.record_id, std::chrono::steady_clock::now());
  return outcome;
}

bool add_completion_note(sqlite3* db, std::int64_t id, std::string_view written, bool said,
                         const std::vector<AttachmentInput>& attachments, std::string_view now) {
  check_now(now);
  const std::string note = text_fields::many_lines(written);
  check_note(note);
  check_attachments(attachments);
  // The round is read inside the write, so that a note sent again while the first is being kept finds it kept.
  sql::WriteTransaction transaction(db);
  const Task task = require_task(db, id);
  if (task.status != "done") throw vx::Failure(kDoneFirst);
  if (round_holds(db, task, note, said, attachments)) return false;
  add_completion_rows(db, id, note, said, attachments, now);
  transaction.commit();
  return true;
}

LogDoneInput log_done_input_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "LogDoneInput", 6);
  LogDoneInput out;
  if (const vx::json* title = fields.find(0, "title")) out.title = json_read::text(*title);
  if (const vx::json* note = fields.find(1, "note")) out.note = text_fields::many_lines(json_read::text(*note));
  out.category_id = json_read::opt_integer(field_or_null(fields, 2, "categoryId"));
  out.goal_id = json_read::opt_integer(field_or_null(fields, 3, "goalId"));
  out.time = json_read::opt_text(field_or_null(fields, 4, "time"));
  out.length_min = json_read::opt_integer(field_or_null(fields, 5, "lengthMin"));
  return out;
}

Task log_done(sqlite3* db, const LogDoneInput& input, std::string_view now, std::string_view today,
              std::int64_t offset) {
  const std::int64_t now_minute = check_now(now);
  check_offset_minutes(offset);
  const std::string title = clean_title(input.title);
  check_note(input.note);
  const std::int64_t day = today_number(today);
  if (day != vx::floor_div(now_minute + offset, std::int64_t{1440})) throw vx::Failure("Something already done can be logged for today only.");
  const std::optional<std::string> time = clean_time(input.time);
  const std::optional<std::int64_t> length = clean_timebox(input.length_min);
  // The category and the goal are read inside the transaction that writes the task, so neither can be deleted
  // between the check and the insert.
  sql::WriteTransaction transaction(db);
  if (input.category_id) require_category(db, *input.category_id);
  if (input.goal_id) goals::require_goal(db, *input.goal_id);
  std::string done_at(now);
  if (time) {
    const std::int64_t done_minute = time_zone::utc_of_wall_clock(day * 1440 + *minute_of_day(*time), offset);
    if (done_minute > now_minute) throw vx::Failure("That time has not come yet today.");
    done_at = stamp_at(done_minute);
  }
  sql::Statement insert(db,
                        "INSERT INTO task (uid, title, status, category_id, due_date, due_time, timebox_start, "
                        "timebox_min, source, sort, created_at, updated_at, done_at, goal_id, goal_scope, began) "
                        "VALUES (?1, ?2, 'done', ?3, ?4, ?5, ?6, ?7, 'typed', ?8, ?9, ?9, ?9, ?10, ?11, 'logged')");
  insert.bind(1, new_uid())
      .bind(2, title)
      .bind(3, input.category_id)
      .bind(4, today)
      .bind(5, time)
      .bind(6, time && length ? time : std::nullopt)
      .bind(7, length)
      .bind(8, next_sort(db, std::nullopt))
      .bind(9, done_at)
      .bind(10, input.goal_id)
      .bind(11, input.goal_id ? std::optional<std::string>("added") : std::nullopt);
  insert.run();
  const std::int64_t id = sqlite3_last_insert_rowid(db);
  record_event(db, {id, done_at, false, "created", std::nullopt, std::nullopt, "typed"});
  record_event(db, {id, done_at, false, "done", "status", "todo", "done"});
  add_completion_rows(db, id, input.note, false, {}, done_at);
  auto answer = require_task(db, id);
  transaction.commit();
  return answer;
}

}  // namespace tasks
