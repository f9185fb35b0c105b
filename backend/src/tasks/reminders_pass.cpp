/*
 * Turns reminders that have come due into lines and notifications, and lists the fired ones that
 * still wait for an answer. run_pass reads the due reminders and their tasks, asks decide about
 * each one, then marks the chosen ones fired and saves the coach's memory in one write
 * transaction. decide takes the moment and its wording from helpers that waiting uses as well.
 * Reminders the coach would not speak for are not marked, and their ids stay in a process-wide set
 * behind a mutex until they fire.
 */
#include "tasks/reminders_pass.hpp"

#include <cctype>
#include <map>
#include <mutex>
#include <set>

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "protection/sql.hpp"
#include "tasks/reminders_facts.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/reminders_phrases.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/tasks_days.hpp"

namespace reminders {

namespace {

// A reminder up to 5 minutes late can still count as live; from 6 on it does not.
constexpr std::int64_t kLiveWithinMinutes = 6;
// Exactly two hours late is not yet missed: 120 minutes pass, 121 count as missed.
constexpr std::int64_t kMissedAfterMinutes = 121;
constexpr std::int64_t kItemMinute = 540;  // a reminder item without a time counts from 9:00 AM
constexpr std::int64_t kUntimedStartMinute = 540;  // and so does the start of a task without one
constexpr std::uint64_t kReminderSeedFactor = 2654435769ULL;
constexpr const char* kFixedLineId = "fixed-plain-reminder";

// minute is set only along with day; both stay empty for a date that is absent or cannot be read.
struct Dated {
  std::optional<std::int64_t> day, minute;
};
// A task's day and time as the clock shows its moment: a time in a gap reads as the gap's end, the moment it rings.
Dated dated(const std::optional<std::string>& date, const std::optional<std::string>& time,
            std::int64_t offset_minutes) {
  Dated d;
  if (date) d.day = tasks::day_number(*date);
  if (d.day && time) d.minute = tasks::minute_of_day(*time);
  if (d.minute) {
    const std::int64_t local = time_zone::existing_wall_clock(*d.day * 1440 + *d.minute, offset_minutes);
    // The day is worked out again because moving out of a gap can carry the time past midnight.
    d.day = vx::floor_div(local, 1440);
    d.minute = local - *d.day * 1440;
  }
  return d;
}
Dated due_of(const tasks::Task& t, std::int64_t offset_minutes) {
  return dated(t.due_date, t.due_time, offset_minutes);
}
Dated deadline_of(const tasks::Task& t, std::int64_t offset_minutes) {
  return dated(t.deadline_date, t.deadline_time, offset_minutes);
}

// The task's start as a UTC moment by the zone's rules for its day; none without a due date.
std::optional<std::int64_t> start_utc(const tasks::Task& task, std::int64_t offset_minutes) {
  const auto day = task.due_date ? tasks::day_number(*task.due_date) : std::nullopt;
  if (!day) return std::nullopt;
  const auto minute = task.due_time ? tasks::minute_of_day(*task.due_time) : std::nullopt;
  return time_zone::utc_of_wall_clock(*day * 1440 + minute.value_or(kUntimedStartMinute), offset_minutes);
}

std::string phrase(std::int64_t today, const Dated& d) { return due_phrase(today, *d.day, d.minute); }

// A line whose time names its day ("tomorrow at 6:10 AM") drops its template's "at" before it ("Stretch at
// tomorrow at 6:10 AM.") and, when the time opens the line, starts with a capital.
std::string read_with_its_day(std::string line, const std::string& time) {
  if (time.empty() || std::isdigit(static_cast<unsigned char>(time.front()))) return line;  // a clock alone
  // Erasing three characters after the space takes out "at " and keeps the space, so "Stretch at
  // tomorrow" reads "Stretch tomorrow".
  for (std::size_t at; (at = line.find(" at " + time)) != std::string::npos;) line.erase(at + 1, 3);
  if (line.starts_with(time)) line.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(line.front())));
  return line;
}

std::string filled(std::string_view format, const std::string& value) {
  std::string out(format);
  // The format must contain "{}"; without it replace would throw.
  out.replace(out.find("{}"), 2, value);
  return out;
}

// The minute of the day on the clock at the fire moment, which may lie on the far side of a daylight change.
std::int64_t local_clock(std::int64_t fire_min, std::int64_t offset_minutes) {
  return vx::floor_mod(time_zone::wall_clock_of_utc(fire_min, offset_minutes), 1440);
}

// The reminders a pass declined because the coach would not speak then, for the life of the process: when one
// fires at last (after the night's quiet hours, say) it still reaches the person, however late.
std::mutex held_mutex;
std::set<std::int64_t> held_back;

void hold_back(std::int64_t reminder_id) {
  std::lock_guard lock(held_mutex);
  held_back.insert(reminder_id);
}
// Erasing and asking in one step under the lock means a held reminder is reported once, to the
// first caller.
bool release_held(std::int64_t reminder_id) {
  std::lock_guard lock(held_mutex);
  return held_back.erase(reminder_id) > 0;
}

}  // namespace

vx::ordered_json fired_to_json(const Fired& f) {
  vx::ordered_json o;
  o["reminderId"] = f.reminder_id;
  o["taskId"] = f.task_id;
  o["title"] = f.title;
  o["time"] = f.time;
  o["text"] = f.text;
  o["character"] = f.character;
  o["missed"] = f.missed;
  o["firedAt"] = f.fired_at;
  o["unhandled"] = f.unhandled;
  o["moment"] = f.moment;
  o["status"] = f.status;
  o["lengthMin"] = vx::or_null(f.length_min);
  o["kind"] = f.kind;
  return o;
}

// With an offset, the reminder hangs on a base and the offset alone separates before_start from
// at_start. Without one, as after a snooze, the base of its origin is asked about a deadline and
// the fire moment is compared with the start: for a task due at 14:00, 13:45 gives before_start
// and 14:00 gives at_start.
std::string moment_of(const tasks::Task& task, std::optional<std::int64_t> offset,
                      const std::optional<std::string>& base, const std::optional<std::string>& origin_base,
                      std::int64_t fire_min, std::int64_t offset_minutes) {
  if (task.kind == "reminder") return "at_start";
  const bool has_deadline = task.deadline_date.has_value(), has_due = task.due_date.has_value();
  if (offset) {
    if (has_deadline && (!has_due || base == "deadline")) return "deadline";
    return *offset == 0 ? "at_start" : "before_start";
  }
  if (has_deadline && (!has_due || origin_base == "deadline")) return "deadline";
  if (!has_deadline && !has_due) return "at_start";
  const Dated due = due_of(task, offset_minutes);
  if (!due.day) return "at_start";
  const std::int64_t start = *due.day * 1440 + due.minute.value_or(kUntimedStartMinute);
  return time_zone::wall_clock_of_utc(fire_min, offset_minutes) < start ? "before_start" : "at_start";
}

// Prefers the date the moment is about and falls back to the other one; a task with neither gets
// the clock time of the ring.
std::string moment_time(std::int64_t today, const tasks::Task& task, const std::string& moment, std::int64_t fire_min,
                        std::int64_t offset_minutes) {
  const bool deadline_first = moment == "deadline";
  const Dated first = deadline_first ? deadline_of(task, offset_minutes) : due_of(task, offset_minutes);
  const Dated second = deadline_first ? due_of(task, offset_minutes) : deadline_of(task, offset_minutes);
  if (first.day) return phrase(today, first);
  if (second.day) return phrase(today, second);
  return clock_text(local_clock(fire_min, offset_minutes));
}

// Describes the task as of the day and minute passed in, not as of the fire moment, so a late
// notification can say "Was due" where a punctual one says "Starts now".
std::string moment_phrase(std::int64_t today, std::int64_t minute, const tasks::Task& task, const std::string& moment,
                          std::int64_t offset_minutes) {
  const Dated due = due_of(task, offset_minutes), deadline = deadline_of(task, offset_minutes);
  if (task.kind == "reminder") {
    if (!due.day) return "Reminder";
    return filled("Set for {}", due_phrase(today, *due.day, due.minute.value_or(kItemMinute)));
  }
  if (moment == "deadline" && deadline.day) {
    // A deadline today without a time has not passed until the day is over. One for 14:00 (minute
    // 840) still stands at 14:00 and has passed at 14:01.
    const bool passed = *deadline.day < today || (*deadline.day == today && deadline.minute && *deadline.minute < minute);
    return filled(passed ? "Deadline was {}" : "Deadline {}", phrase(today, deadline));
  }
  if (!due.day) return deadline.day ? filled("Deadline {}", phrase(today, deadline)) : "Reminder";
  if (*due.day < today) return filled("Was due {}", phrase(today, due));
  if (due.minute) {
    const std::int64_t start = *due.day * 1440 + *due.minute, now = today * 1440 + minute;
    if (now < start) return filled("Starts {}", phrase(today, due));
    // With a start at 14:00, 13:59 reads "Starts" with its time, 14:00 to 14:05 "Starts now" and
    // 14:06 "Was due".
    if (now - start < 6) return "Starts now";
    return filled("Was due {}", phrase(today, due));
  }
  return filled("Starts {}", day_phrase(today, *due.day));
}

// Asks the coach's own candidate list instead of repeating its rules: a copy of the facts gets
// this one moment, and the answer is whether the list offers that situation for that task.
bool speaks_now(const coach::Facts& facts, std::int64_t task_id, const std::string& title, coach::Situation situation) {
  coach::Facts f = facts;
  // Stress, personal and the moments already set are cleared so that they have no say in this
  // answer; the other facts keep theirs.
  f.stress = f.personal = false;
  f.remind_moment.reset();
  f.checkin_moment.reset();
  f.just_done.reset();
  (situation.kind == coach::Kind::Checkin ? f.checkin_moment : f.remind_moment) = coach::Moment{task_id, title, ""};
  const auto list = coach::candidates(f);
  return std::any_of(list.begin(), list.end(), [&](const coach::Candidate& c) {
    return c.situation == situation && c.task_id == task_id;
  });
}

std::string display_title(const std::string& title, const std::optional<std::string>& parent_title) {
  return parent_title ? title + ", step of " + *parent_title : title;
}

namespace {

// The title as a spoken line holds it: a step's own closing stop gives way to the words after it ("Call Mum, step
// of Errands" of "Call Mum."; "Pay the rent! (step of Errands)"), and the whole ends without ".", ";" or ",", which
// the line's own punctuation takes the place of.
std::string spoken_title(const std::string& title, const std::optional<std::string>& parent_title) {
  if (!parent_title) return coach::title_in_line(title);
  const std::string own = coach::title_in_line(title);
  const std::string parent = coach::title_in_line(*parent_title);
  return coach::ends_in_own_mark(own) ? own + " (step of " + parent + ")" : own + ", step of " + parent;
}

}  // namespace

// Marks and records nothing itself; that is left to run_pass. No decision means the reminder does
// not ring in this pass.
std::optional<Decision> decide(const coach::Facts& facts, bool enabled, const tasks::DueReminder& due,
                               const tasks::Task& task, std::int64_t now_min, std::int64_t offset_minutes,
                               std::uint64_t seed) {
  if (!enabled || task.status == "done" || task.status == "removed") return std::nullopt;
  const coach::Situation remind{coach::Kind::Remind};
  if (!speaks_now(facts, task.id, due.title, remind)) return std::nullopt;
  const std::int64_t fire = tasks::stamp_minutes(due.fire_at).value_or(now_min);
  const std::int64_t late = now_min - fire;
  Decision d;
  // due.base is handed over in one of two places: as the reminder's own base when it has an
  // offset, otherwise as the base of its origin.
  d.moment = moment_of(task, due.offset_min, due.offset_min ? due.base : std::nullopt,
                       due.offset_min ? std::nullopt : due.base, fire, offset_minutes);
  d.time_text = moment_time(facts.day, task, d.moment, fire, offset_minutes);
  d.missed = late >= kMissedAfterMinutes;
  d.notify = !d.missed;
  const std::string title = spoken_title(task.title, task.parent_title);
  // Items and deadlines skip the coach's lines: they get a fixed sentence in the plain voice,
  // under an id that run_pass keeps out of the said lines.
  if (task.kind == "reminder" || d.moment == "deadline") {
    const std::string when = d.moment == "deadline" ? "deadline " + d.time_text : d.time_text;
    d.line = coach::Message{task.id, "Reminder: " + title + (coach::ends_in_own_mark(title) ? " " : ", ") + when + ".",
                            kFixedLineId, {}, false, coach::Character::Plain, remind};
    return d;
  }
  // A reminder that rings before the task's start (a lead, a snooze that falls ahead of it) speaks of the time
  // ahead: in the plain voice with the task's time, its lines in their early forms.
  const auto start = start_utc(task, offset_minutes);
  const bool ahead = start && *start > now_min;
  // Rung after the start's own minute (the app started late, a wake from sleep, quiet hours ending), the line names
  // the task's time as past, whatever the clock of the fire moment.
  const bool past_start = start && *start < now_min;
  // Live needs all of these: no lead, less than 6 minutes late, and a start that is not still
  // ahead. A 14:00 reminder for a 14:00 start is live when handled at 14:05 and not at 14:06.
  d.live = (!due.offset_min || *due.offset_min == 0) && late < kLiveWithinMinutes && !ahead;
  coach::Facts f = facts;
  f.sensitive = f.sensitive || coach::is_sensitive_title(task.title);
  coach::Slots slots;
  slots.task_id = task.id;
  for (const auto& t : f.tasks) slots.others.push_back(t.title);
  slots.others.insert(slots.others.end(), f.plan_titles.begin(), f.plan_titles.end());
  slots.task = title;
  slots.name = f.name;
  slots.situation = remind;
  slots.ahead = ahead;
  slots.late = past_start;
  if (const Dated when = due_of(task, offset_minutes); when.day) slots.due = day_phrase(f.day, *when.day);
  coach::Character voice = coach::Character::Plain;
  bool calm = false;
  if (d.live) {
    const auto own = task.follower ? character_of(*task.follower) : std::nullopt;
    voice = own.value_or(f.character);
    // Once the start's minute has passed, the task's own time is named; until then it is the clock
    // at the ring.
    slots.time = past_start ? d.time_text : clock_text(local_clock(fire, offset_minutes));
    slots.character = voice;
    calm = coach::calm_for(f, slots);
  } else {
    slots.time = d.time_text;
  }
  slots.character = voice;
  d.line = coach::message(calm, voice, remind, slots, f.shown, f.day, seed);
  d.line.text = read_with_its_day(std::move(d.line.text), *slots.time);
  return d;
}

std::vector<Fired> run_pass(sqlite3* db, const Ctx& ctx, std::uint64_t seed) {
  if (!ctx.tasks_enabled) return {};
  // A first look without the write lock, so a pass with nothing due takes none. The list is read
  // again inside the transaction, since another connection may have handled some in between.
  if (tasks::due_reminders(db, ctx.now).empty()) return {};
  sql::WriteTransaction write(db);
  const auto due = tasks::due_reminders(db, ctx.now);
  if (due.empty()) return {};
  std::vector<tasks::Task> read;
  std::set<std::int64_t> asked;
  for (const auto& d : due) {
    if (!asked.insert(d.task_id).second) continue;
    if (auto task = tasks::get_task(db, d.task_id)) read.push_back(std::move(*task));
  }
  Memory memory = Memory::load(db);
  const coach::Facts facts = build_facts(db, ctx, memory, read);
  // Grows with each coach line of this pass, so the second reminder is decided knowing what the
  // first one said. memory takes it over only once the marking has succeeded.
  coach::History working = memory.history;
  std::vector<std::int64_t> ids, declined;
  std::vector<Fired> fired;
  for (const auto& d : due) {
    const auto task = std::find_if(read.begin(), read.end(), [&](const tasks::Task& t) { return t.id == d.task_id; });
    // A reminder whose task cannot be found is passed over: neither fired nor held back.
    if (task == read.end()) continue;
    coach::Facts f = facts;
    f.shown = working.shown;
    f.not_now = working.not_now;
    f.let_go_offered = working.let_go_offered;
    // Mixing in the id gives each reminder of the pass its own seed.
    const std::uint64_t own_seed = static_cast<std::uint64_t>(d.id) * kReminderSeedFactor ^ seed;
    const auto decision = decide(f, true, d, *task, ctx.now_min, ctx.offset_min, own_seed);
    if (!decision) {
      declined.push_back(d.id);
      continue;
    }
    if (decision->line.line_id != kFixedLineId) working.record(decision->line, ctx.day);
    ids.push_back(d.id);
    Fired r;
    r.reminder_id = d.id;
    r.task_id = task->id;
    r.title = display_title(task->title, task->parent_title);
    r.time = decision->time_text;
    r.text = decision->line.text;
    r.character = person_id(decision->line.character);
    r.missed = decision->missed;
    r.fired_at = ctx.now;
    r.moment = decision->moment;
    r.status = task->status;
    r.length_min = task->timebox_min;
    r.kind = task->kind;
    r.notify_title = r.title;
    r.notify_body = moment_phrase(ctx.day, ctx.minute, *task, decision->moment, ctx.offset_min);
    r.notify = decision->notify;
    fired.push_back(std::move(r));
  }
  // Done before the early return, so a pass in which the coach declines everything still notes
  // them.
  for (const std::int64_t id : declined) hold_back(id);
  if (ids.empty()) return {};
  // Throwing on a different count leaves before the memory is saved and before the commit, so
  // lines are not remembered for reminders that did not fire here.
  if (tasks::mark_fired(db, ids, ctx.now) != static_cast<std::int64_t>(ids.size()))
    throw vx::Failure("Some reminders had already been handled.");
  memory.history = std::move(working);
  memory.save(db, ctx.day);
  write.commit();
  // Released only after the commit, so a failed pass keeps its holds. A held reminder notifies
  // even when it counts as missed: due at 23:00 and fired at 8:00, it is 540 minutes late and
  // still rings.
  for (auto& r : fired)
    if (release_held(r.reminder_id)) r.notify = true;
  // Counted after the commit, so the marks just made are in it, and each fired reminder carries
  // the same total.
  const std::int64_t unhandled = tasks::unhandled_count(db);
  for (auto& r : fired) r.unhandled = unhandled;
  return fired;
}

vx::ordered_json waiting_to_json(const Waiting& w) {
  vx::ordered_json o;
  o["reminderId"] = w.reminder_id;
  o["taskId"] = w.task_id;
  o["title"] = w.title;
  o["time"] = w.time;
  o["fireAt"] = w.fire_at;
  o["firedAt"] = w.fired_at;
  o["missed"] = w.missed;
  o["snoozed"] = w.snoozed;
  o["moment"] = w.moment;
  o["status"] = w.status;
  o["lengthMin"] = vx::or_null(w.length_min);
  o["kind"] = w.kind;
  return o;
}

vx::ordered_json waiting_to_json(const std::vector<Waiting>& list) {
  vx::ordered_json out = vx::ordered_json::array();
  for (const auto& w : list) out.push_back(waiting_to_json(w));
  return out;
}

std::vector<Waiting> waiting(sqlite3* db, const Ctx& ctx) {
  std::vector<Waiting> list;
  const auto reminders = tasks::unhandled_reminders(db);
  if (reminders.empty()) return list;
  // The tasks in one read rather than one each.
  std::map<std::int64_t, tasks::Task> tasks_by_id;
  // The inner condition must pick the same reminders as unhandled_reminders; one whose task is not
  // in the map is left out of the list.
  for (auto& t : tasks::tasks_where(db,
                                    "t.id IN (SELECT task_id FROM reminder WHERE fired_at IS NOT NULL AND "
                                    "acknowledged_at IS NULL)",
                                    "t.id", {}))
    tasks_by_id.emplace(t.id, std::move(t));
  for (const tasks::Reminder& r : reminders) {
    const auto found = tasks_by_id.find(r.task_id);
    if (found == tasks_by_id.end()) continue;
    const tasks::Task* task = &found->second;
    const auto fire_stamp = tasks::stamp_minutes(r.fire_at);
    const std::int64_t fire = fire_stamp.value_or(ctx.now_min);
    std::optional<std::string> origin_base;
    // Only a snooze without an offset needs the look back: its origin knows whether it hung on the
    // deadline.
    if (!r.offset_min && r.snooze_of) origin_base = tasks::reminder_origin(db, r.id).base;
    Waiting w;
    w.reminder_id = r.id;
    w.task_id = task->id;
    w.title = display_title(task->title, task->parent_title);
    w.moment = moment_of(*task, r.offset_min, r.base, origin_base, fire, ctx.offset_min);
    // Without a readable date the time stays unset, where moment_time would have given the clock
    // of the ring.
    const bool dated = (task->due_date && tasks::day_number(*task->due_date)) ||
                       (task->deadline_date && tasks::day_number(*task->deadline_date));
    if (dated) w.time = moment_time(ctx.day, *task, w.moment, fire, ctx.offset_min);
    if (const auto start_day = due_of(*task, ctx.offset_min).day) w.start_date = tasks::date_text(*start_day);
    w.fire_at = r.fire_at;
    w.fired_at = r.fired_at.value_or("");
    const auto fired_stamp = r.fired_at ? tasks::stamp_minutes(*r.fired_at) : std::nullopt;
    // Measured between the two stamps, not from now, so the mark does not change while the
    // reminder waits. Set for 8:00 and fired at 10:01 is 121 minutes and missed; fired at 10:00 it
    // is not.
    w.missed = fire_stamp && fired_stamp && *fired_stamp - *fire_stamp >= kMissedAfterMinutes;
    w.snoozed = r.snooze_of.has_value();
    w.status = task->status;
    w.length_min = task->timebox_min;
    w.kind = task->kind;
    list.push_back(std::move(w));
  }
  return list;
}

}  // namespace reminders
