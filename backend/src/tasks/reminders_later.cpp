/*
 * Carries out what a person answers to a fired reminder or a due task: put it off, move it, set it
 * aside, or take that back. If the ladder is on and the task is due today the coach may speak
 * first, and the kind of its answer decides whether anything is changed. In later and
 * postpone_task the read, the coach's answer, the change and the remembered line share one write
 * transaction; not_now asks the coach before it opens its own. The unhandled count is read after
 * the commit. A failure to save the follow-up memory does not undo the answer.
 */
#include "tasks/reminders_later.hpp"

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/log.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/coach_candidates.hpp"
#include "tasks/reminders_done.hpp"
#include "tasks/reminders_facts.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/reminders_phrases.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_services.hpp"

namespace reminders {

namespace {

// Counted in decoded characters, not bytes, so the words kept may take up more than 500 bytes.
constexpr std::size_t kSaidCharacters = 500;

struct ChoiceRow {
  LaterChoice choice;
  const char* name;
  const char* label;
};
// The rows must stay in the order of the word list in later_choice_from_json, which uses the
// position of the matched word as an index into this table.
constexpr ChoiceRow kChoices[] = {{LaterChoice::TenMinutes, "ten_minutes", "In 10 minutes"},
                                  {LaterChoice::OneHour, "one_hour", "In 1 hour"},
                                  {LaterChoice::ThisEvening, "this_evening", "This evening"},
                                  {LaterChoice::TomorrowMorning, "tomorrow_morning", "Tomorrow morning"}};

std::string first_characters(std::string_view text, std::size_t most) {
  std::size_t at = 0;
  // Each decode moves `at` past one whole character, so the cut cannot split a multi-byte one: 600
  // two-byte letters give 500 letters, or 1000 bytes. A shorter text comes back whole.
  for (std::size_t n = 0; at < text.size() && n < most; ++n) utf8::decode(text, at);
  return std::string(text.substr(0, at));
}

std::string when_text(std::int64_t today, std::int64_t day, std::optional<std::int64_t> minute) {
  std::string text = day_phrase(today, day);
  if (minute) text += " at " + clock_text(*minute);
  return text;
}

// A UTC minute on the clock as its zone reads it then: the local day and the minute of that day.
std::pair<std::int64_t, std::int64_t> clock_at(std::int64_t utc_minute, std::int64_t offset) {
  const std::int64_t local = time_zone::wall_clock_of_utc(utc_minute, offset);
  // Floor division keeps the minute within 0 to 1439 even before day 0: local minute 1500 is day
  // 1, minute 60, and -1 is day -1, minute 1439.
  const std::int64_t day = vx::floor_div(local, 1440);
  return {day, local - day * 1440};
}

// The coach's words for a moment to come, read from its UTC minute: a time past a daylight change, or in a gap,
// is named as the clock will show it.
std::string when_of_moment(const Ctx& ctx, std::int64_t utc_minute) {
  const auto [day, minute] = clock_at(utc_minute, ctx.offset_min);
  return when_text(ctx.day, day, minute);
}

// The coach's answer for the task due today: the reply with its line, the line remembered.
struct Coached {
  LaterReply reply;
  coach::Message message;
  coach::Kind step() const { return message.situation.kind; }
};
// Only builds the answer, from this one task and the stored memory. Callers look at step() to
// decide whether to make the change, and record the message themselves through remember.
Coached coach_answer(sqlite3* db, const Ctx& ctx, const tasks::Task& task, const std::string& said,
                     const std::string& when, std::uint64_t seed) {
  const coach::Facts facts = build_facts(db, ctx, Memory::load(db), {task});
  const auto message = coach::postpone_reply(facts, task.id, said, when, seed);
  if (!message) throw vx::Failure("That task no longer exists.");
  Coached c;
  c.message = *message;
  if (c.step() == coach::Kind::Push) {
    c.reply = LaterReply::of_kind("push");
    c.reply.step = c.message.situation.level;
    c.reply.of = coach::ladder_max(facts, *facts.task(task.id));
  } else if (c.step() == coach::Kind::Accept) {
    c.reply = LaterReply::of_kind("accepted");
  } else {
    // Any kind other than Push or Accept ends up here: no date is changed and the screen is told
    // to ask for one.
    c.reply = LaterReply::of_kind("relent");
    c.reply.ask_date = true;
  }
  c.reply.with_message(*message);
  return c;
}

void remember(sqlite3* db, const Ctx& ctx, const coach::Message& line) {
  try {
    // The callers have their transaction open here, so the change joins it and the line is
    // committed together with the answer.
    Memory::change(db, ctx.day, [&](Memory& memory) { memory.history.record(line, ctx.day); });
  } catch (const std::exception&) {
    // The answer stands; the coach may repeat itself sooner.
  }
}

}  // namespace

LaterChoice later_choice_from_json(const vx::json& value) {
  return kChoices[json_read::word(value, {"ten_minutes", "one_hour", "this_evening", "tomorrow_morning"})].choice;
}

std::vector<std::pair<std::string, std::string>> later_choices(std::int64_t minute) {
  std::vector<std::pair<std::string, std::string>> out;
  // This evening means 18:00, minute 1080, and is offered only with at least half an hour to go:
  // at 17:30 the sum is 1050 + 30 = 1080 and the choice shows, at 17:31 it is 1081 and the choice
  // is gone.
  for (const auto& row : kChoices)
    if (row.choice != LaterChoice::ThisEvening || minute + 30 <= 1080) out.emplace_back(row.name, row.label);
  return out;
}

LaterReply LaterReply::of_kind(std::string kind) {
  LaterReply r;
  r.kind = std::move(kind);
  return r;
}

LaterReply& LaterReply::with_message(const coach::Message& message) {
  text = message.text;
  why = message.why;
  return *this;
}

vx::ordered_json later_reply_to_json(const LaterReply& r) {
  vx::ordered_json o;
  o["kind"] = r.kind;
  o["text"] = vx::or_null(r.text);
  o["step"] = vx::or_null(r.step);
  o["of"] = vx::or_null(r.of);
  o["applied"] = r.applied;
  o["askDate"] = r.ask_date;
  o["newDate"] = vx::or_null(r.new_date);
  o["newTime"] = vx::or_null(r.new_time);
  o["newReminderId"] = vx::or_null(r.new_reminder_id);
  o["why"] = vx::ordered_json::array();
  for (const auto& [label, value] : r.why) {
    vx::ordered_json row;
    row["label"] = label;
    row["value"] = value;
    o["why"].push_back(row);
  }
  o["unhandled"] = r.unhandled;
  return o;
}

LaterReply later(sqlite3* db, const Ctx& ctx, std::int64_t reminder_id, LaterChoice choice, std::string_view said,
                 std::uint64_t seed, bool ladder) {
  const std::string words = first_characters(said, kSaidCharacters);
  tasks::Snooze snooze = tasks::SnoozeMinutes{10};
  switch (choice) {
    case LaterChoice::TenMinutes: break;
    case LaterChoice::OneHour: snooze = tasks::SnoozeMinutes{60}; break;
    case LaterChoice::ThisEvening: snooze = tasks::SnoozeUntil{tasks::date_text(ctx.day), "18:00"}; break;
    case LaterChoice::TomorrowMorning: snooze = tasks::SnoozeUntil{tasks::date_text(ctx.day + 1), "09:00"}; break;
  }
  // Worked out ahead for the coach's wording; it also stands in below if the stamp of the snooze
  // made cannot be read.
  const std::int64_t target = tasks::snooze_fires_at(snooze, ctx.now_min, ctx.offset_min);
  const std::string when = when_of_moment(ctx, target);

  // The reminder is read and answered in one write: a firing that a press of the same choice already put off
  // answers with that snooze again, without the coach and without a second one.
  sql::WriteTransaction answer_once(db);
  const auto [reminder, task] = open_task_of(db, reminder_id);
  // A repeated press goes straight to the snooze, so the coach cannot push back on an answer that
  // was already granted.
  const bool coached = ladder && task.kind != "reminder" && is_due_today(ctx.day, task) &&
                       !tasks::snoozed_already(db, reminder_id, snooze, ctx.now, ctx.offset_min);

  LaterReply reply = LaterReply::of_kind("accepted");
  std::optional<Coached> answer;
  if (coached) {
    answer = coach_answer(db, ctx, task, words, when, seed);
    reply = answer->reply;
    // Relenting marks this reminder as handled although no snooze is made, since the screen goes
    // on to ask for a day. A push leaves the reminder as it is, so it can be answered again.
    if (answer->step() == coach::Kind::Relent) tasks::acknowledge(db, reminder_id, ctx.now);
  }
  if (!answer || answer->step() == coach::Kind::Accept) {
    const tasks::Reminder made = tasks::snooze(db, reminder_id, snooze, ctx.now, ctx.offset_min, false);
    // The moment of the snooze itself, which for a repeated press is the first press's.
    const auto [fire_day, fire_minute] = clock_at(tasks::stamp_minutes(made.fire_at).value_or(target), ctx.offset_min);
    reply.applied = true;
    reply.new_date = tasks::date_text(fire_day);
    reply.new_time = tasks::clock_of_minute(fire_minute);
    reply.new_reminder_id = made.id;
  }
  if (answer) remember(db, ctx, answer->message);
  answer_once.commit();
  reply.unhandled = unhandled_after_answer(db);
  return reply;
}

// Every check of the task, the date and the time runs before the coach is asked, so a refused date
// adds nothing to the coach's said lines.
LaterReply postpone_task(sqlite3* db, const Ctx& ctx, std::int64_t task_id, std::string_view new_date,
                         const std::optional<std::string>& new_time, std::string_view said, std::uint64_t seed,
                         bool ladder) {
  const std::string words = first_characters(said, kSaidCharacters);
  // The due moment is checked as this write finds it: of presses at once the first moves the task and the others
  // meet a task already due then, which is no later moment.
  sql::WriteTransaction move(db);
  const auto task = tasks::get_task(db, task_id);
  if (!task) throw vx::Failure("That task no longer exists.");
  if (task->status == "done") throw vx::Failure("That task is done. Reopen it first.");
  if (task->status == "removed") throw vx::Failure("That task was removed. Restore it first.");
  const bool coached = ladder && task->kind != "reminder" && is_due_today(ctx.day, *task);

  const auto cleaned = tasks::clean_date(std::string(new_date));  // refused before the coach answers
  const auto day = cleaned ? tasks::day_number(*cleaned) : std::nullopt;
  if (!day) throw vx::Failure("That date is not a real date.");
  std::optional<std::int64_t> minute;
  if (new_time && !utf8::trim_white_space(*new_time).empty()) {
    minute = tasks::minute_of_day(utf8::trim_white_space(*new_time));
    if (!minute) throw vx::Failure("That time is not a real time.");
  }
  const auto due_day = task->due_date ? tasks::day_number(*task->due_date) : std::nullopt;
  const auto due_minute = due_day && task->due_time ? tasks::minute_of_day(*task->due_time) : std::nullopt;
  // Without a new time the task keeps its old one: due Monday at 15:00 and moved to Wednesday, it
  // is due Wednesday at 15:00.
  if (!minute && due_day) minute = due_minute;
  // The same day passes only if the old and the new time are both known and the new one is later.
  // For a task due at 14:00 (minute 840), 15:30 (930) passes, while no new time compares 840 with
  // 840 and is refused. A task without a readable due day skips this check.
  if (due_day) {
    const bool later_day = *day > *due_day;
    const bool later_same_day = *day == *due_day && due_minute && minute && *minute > *due_minute;
    if (!later_day && !later_same_day) throw vx::Failure("Pick a later day or time.");
  }
  // A timed moment goes to UTC and back so that the wording fits the clock of that day; the patch
  // below stores the day and minute as chosen.
  const std::string when =
      minute ? when_of_moment(ctx, time_zone::utc_of_wall_clock(*day * 1440 + *minute, ctx.offset_min))
             : when_text(ctx.day, *day, std::nullopt);

  LaterReply reply = LaterReply::of_kind("accepted");
  std::optional<Coached> answer;
  if (coached) {
    answer = coach_answer(db, ctx, *task, words, when, seed);
    reply = answer->reply;
  }
  if (!answer || answer->step() == coach::Kind::Accept) {
    tasks::TaskPatch patch;
    patch.due_date = std::optional<std::string>(tasks::date_text(*day));
    // A moment without a time clears the due time (a set, empty value) rather than leaving it out.
    patch.due_time = std::optional<std::string>(minute ? std::optional<std::string>(tasks::clock_of_minute(*minute))
                                                       : std::nullopt);
    tasks::update_task(db, task_id, patch, ctx.now, ctx.offset_min, false);
    reply.applied = true;
    reply.new_date = tasks::date_text(*day);
    if (minute) reply.new_time = tasks::clock_of_minute(*minute);
  }
  if (answer) remember(db, ctx, answer->message);
  move.commit();
  reply.unhandled = unhandled_after_answer(db);
  return reply;
}

// Decides first and writes after: the ladder gives the reply, then one transaction marks the
// reminder and counts the dismissal. A relent is recorded as an answer here too, with ask_date set
// besides; only a push leaves the reminder as it was.
LaterReply not_now(sqlite3* db, const Ctx& ctx, std::int64_t reminder_id, std::string_view said, std::uint64_t seed,
                   bool ladder) {
  const std::string words = first_characters(said, kSaidCharacters);
  const auto [reminder, task] = open_task_of(db, reminder_id);
  if (task.kind == "reminder") throw vx::Failure("A reminder has Done and Later only.");
  const std::int64_t until = ctx.day + 7;

  LaterReply reply = LaterReply::of_kind("accepted");
  std::optional<coach::Message> line;
  bool record = true;
  if (ladder && is_due_today(ctx.day, task)) {
    const coach::Facts facts = build_facts(db, ctx, Memory::load(db), {task});
    if (const coach::TaskFacts* own = facts.task(task.id)) {
      const coach::Situation step = coach::postpone_step(facts, *own, words);
      if (step.kind == coach::Kind::Push) {
        reply = LaterReply::of_kind("push");
        reply.step = step.level;
        reply.of = coach::ladder_max(facts, *own);
        record = false;
      } else if (step.kind == coach::Kind::Relent) {
        reply = LaterReply::of_kind("relent");
        reply.ask_date = true;
      }
      if (step.kind != coach::Kind::Accept) line = coach::postpone_reply(facts, task.id, words, "", seed);
      if (line) reply.with_message(*line);
    }
  }
  // The answer and its count in the memory commit together, and a firing already answered "not now" counts
  // nothing again, however many presses reach it.
  sql::WriteTransaction answer(db);
  // Stays false on a push and on a repeated press; the memory edit below then keeps the line but
  // leaves the streak alone.
  bool dismissed = false;
  if (record) {
    dismissed = tasks::answer_not_now(db, reminder_id, tasks::date_text(until), ctx.now, false);
    reply.applied = true;
  }
  try {
    Memory::change(db, ctx.day, [&](Memory& memory) {
      if (line) memory.history.record(*line, ctx.day);
      if (!dismissed) return;
      // Dropping the old entry first keeps one entry per task, with the newest end day.
      std::erase_if(memory.history.not_now, [&](const auto& entry) { return entry.first == task.id; });
      memory.history.not_now.emplace_back(task.id, until);
      // Stops at the largest 32-bit value instead of wrapping round to 0, which would read as no
      // streak.
      if (memory.dismissals_in_row < 4294967295u) ++memory.dismissals_in_row;
      // Memory::load compares this mark with the newest completion: a task finished later has a
      // higher event id and ends the streak.
      memory.last_dismissed_event = tasks::last_event_id(db);
    });
  } catch (const std::exception& error) {
    // The answer stands; only the memory of it is missing.
    vx::log("reminders", "the follow-up memory could not note a not-now answer: {}", error.what());
  }
  answer.commit();
  reply.unhandled = unhandled_after_answer(db);
  return reply;
}

// The task is undone first, and a failure there leaves the memory untouched. A failure in the
// memory is only logged, and the undo stands.
tasks::Task undo_not_now(sqlite3* db, const Ctx& ctx, std::int64_t reminder_id) {
  tasks::Task task = tasks::undo_not_now(db, reminder_id, ctx.now);
  try {
    Memory::change(db, ctx.day, [&](Memory& memory) {
      std::erase_if(memory.history.not_now, [&](const auto& entry) { return entry.first == task.id; });
      if (memory.dismissals_in_row > 0) --memory.dismissals_in_row;
      // With dismissals left, the mark moves up to the newest event; with none it goes to 0, which
      // makes load skip its look at the journal. A streak of 3 becomes 2 with a fresh mark.
      memory.last_dismissed_event = memory.dismissals_in_row >= 1 ? tasks::last_event_id(db) : 0;
    });
  } catch (const std::exception& error) {
    vx::log("reminders", "the follow-up memory could not take back a not-now answer: {}", error.what());
  }
  return task;
}

}  // namespace reminders
