/*
 * Fills one coach::Facts from the context, the follow-up memory and reads of the database.
 * build_facts copies the context and memory fields as they are and leaves the rest to helpers that
 * answer none, false or an empty list when a stored value is missing. Stored stamps are UTC
 * minutes, while due dates and the context's day are local, so a stamp is converted with the
 * context's offset before its day is compared. The context holds a single clock reading, which
 * keeps the facts of one call consistent with each other.
 */
#include "tasks/reminders_facts.hpp"

#include <algorithm>

#include "common/civil_days.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "tasks/goals.hpp"
#include "tasks/reminders_phrases.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_plan.hpp"
#include "tasks/tasks_services.hpp"

namespace reminders {

namespace {

constexpr std::size_t kNameCharacters = 40;
constexpr std::int64_t kFirstWeekDays = 7;

std::optional<std::string> profile_name(sqlite3* db) {
  const auto stored = tasks::get_profile(db, "name");
  if (!stored) return std::nullopt;
  const std::string_view name = utf8::trim_white_space(*stored);
  std::size_t at = 0;
  // Counts characters, not bytes, so the cut never falls inside a multi-byte character. A name of
  // 50 characters ends after the 40th; a blank one leaves the position at 0 and gives no name.
  for (std::size_t characters = 0; at < name.size() && characters < kNameCharacters; ++characters)
    utf8::decode(name, at);
  if (at == 0) return std::nullopt;
  return std::string(name.substr(0, at));
}

std::optional<std::uint32_t> minutes_since_done(sqlite3* db, const Ctx& ctx) {
  const auto stamp = tasks::last_done_at(db);
  const auto then = stamp ? tasks::stamp_minutes(*stamp) : std::nullopt;
  if (!then) return std::nullopt;
  // A stamp later than now, as after the clock was set back, gives 0; without the lower bound the
  // negative difference would wrap to a huge unsigned number.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ctx.now_min - *then, 0, 4294967295LL));
}

bool in_first_week(sqlite3* db, const Ctx& ctx) {
  const auto stamp = tasks::first_task_at(db);
  const auto then = stamp ? tasks::stamp_minutes(*stamp) : std::nullopt;
  if (!then) return false;
  // With the first task on local day 100, days 100 to 106 are in the first week and day 107 is
  // not.
  return ctx.day - time_zone::wall_day_of_utc(*then, ctx.offset_min) < kFirstWeekDays;
}

std::vector<std::string> planned_titles(sqlite3* db, std::int64_t today) {
  std::vector<std::string> titles;
  const auto plan = tasks::get_plan(db, "day", tasks::date_text(today));
  if (!plan) return titles;
  // Empty places are skipped and finished or removed tasks drop out; the titles left keep the
  // plan's order.
  for (const auto& id : {plan->top1, plan->top2, plan->top3}) {
    if (!id) continue;
    const auto task = tasks::get_task(db, *id);
    if (task && task->status != "done" && task->status != "removed") titles.push_back(task->title);
  }
  return titles;
}

coach::TaskFacts task_facts(sqlite3* db, const Ctx& ctx, const tasks::Task& task) {
  coach::TaskFacts t;
  t.title = task.title;
  t.id = task.id;
  auto due_day = task.due_date ? tasks::day_number(*task.due_date) : std::nullopt;
  // A time counts only together with a readable date, because the clock correction below needs
  // both.
  auto due_minute = due_day && task.due_time ? tasks::minute_of_day(*task.due_time) : std::nullopt;
  // The clock at the task's moment: a time in a gap is named as the gap's end, when it rings, on the next day for
  // a gap that runs across midnight.
  if (due_minute) {
    // Day and minute are joined into one count of local minutes and split again afterwards: day 10
    // at minute 1260 is 15660, which gives back day 10 and minute 1260 when no gap moves it.
    const std::int64_t local = time_zone::existing_wall_clock(*due_day * 1440 + *due_minute, ctx.offset_min);
    due_day = vx::floor_div(local, 1440);
    due_minute = local - *due_day * 1440;
  }
  if (due_minute) t.time = clock_text(*due_minute);
  if (due_day) t.due = day_phrase(ctx.day, *due_day);
  t.moved = static_cast<std::uint32_t>(std::clamp<std::int64_t>(tasks::moved_count(db, task.id), 0, 4294967295LL));
  t.high = task.priority == "high";
  t.due_today = due_day == ctx.day;
  // True from the due minute itself onwards: at minute 540 a task due today at 540 has passed. A
  // task from an earlier day or without a time stays false.
  t.time_passed = t.due_today && due_minute && ctx.minute >= *due_minute;
  t.in_progress = task.status == "in_progress";
  if (task.follower) t.voice = character_of(*task.follower);
  return t;
}

}  // namespace

coach::Facts build_facts(sqlite3* db, const Ctx& ctx, const Memory& memory, const std::vector<tasks::Task>& tasks) {
  coach::Facts f;
  // An unknown or empty person falls back to the plain voice.
  f.character = character_of(ctx.main_person).value_or(coach::Character::Plain);
  f.day = ctx.day;
  f.name = profile_name(db);
  f.quiet_now = in_quiet_hours(quiet_hours(db), ctx.minute);
  f.paused = ctx.paused();
  f.since_dictation_secs = ctx.since_dictation_secs;
  f.dictation_live = ctx.dictation_live;
  f.full_screen = ctx.full_screen;
  f.stress = ctx.stress;
  f.personal = ctx.personal;
  f.crisis = ctx.crisis;
  f.since_done_min = minutes_since_done(db, ctx);
  f.first_week = in_first_week(db, ctx);
  f.shown = memory.history.shown;
  f.not_now = memory.history.not_now;
  f.let_go_offered = memory.history.let_go_offered;
  f.keep_tips_asked_on = memory.history.keep_tips_asked_on;
  f.dismissals_in_row = memory.dismissals_in_row;
  if (const auto pace = goals::pace_goal(db, ctx.day, ctx.offset_min))
    f.pace = {pace->total, pace->done, pace->span, pace->elapsed};
  f.plan_titles = planned_titles(db, ctx.day);
  for (const auto& task : tasks) f.tasks.push_back(task_facts(db, ctx, task));
  return f;
}

}  // namespace reminders
