/*
 * Gives the floating icon its view of tasks by forwarding calls to the task store, the reminders
 * and the quick-add window, and converting their results into the icon's own types. The icon gets
 * a clock reading from `reminder_ctx` and hands it back to `waiting` and `extend_slot`, where
 * `context_of` turns it into the reminders' form again. Where a `vx::Failure` is caught here, its
 * text becomes the answer; other exceptions pass through. The bound object has no fields of its
 * own.
 */
#include "app/floating_icon_tasks.hpp"

#include "common/failure.hpp"
#include "library/floating_icon.hpp"
#include "library/retention.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_later.hpp"
#include "tasks/reminders_pass.hpp"
#include "tasks/reminders_phrases.hpp"
#include "tasks/reminders_slots.hpp"
#include "tasks/task_add_window.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_plan.hpp"
#include "tasks/tasks_record.hpp"

namespace floating_icon_tasks {
namespace {

using floating_icon::Outcome;

constexpr std::int64_t kMaxOffsetMinutes = 960;

// The reminders' context back from the floating icon's (taken a moment ago by `reminder_ctx` below).
reminders::Ctx context_of(const floating_icon::ReminderContext& icon) {
  // The offset is not carried in the icon's context, so it is worked out as local minutes less
  // `now_minutes`; both must count from the same origin. Day 20,000 at minute 90 is 28,800,090,
  // and with `now_minutes` at 28,799,970 the offset is 120. An unreadable day throws, so callers
  // keep this call inside their `try`.
  const auto day = tasks::day_number(icon.local_day);
  if (!day) throw vx::Failure("The computer's clock reading was not understood.");
  return reminders::Ctx::create(tasks::stamp_at(icon.now_minutes), *day * 1440 + icon.local_minute - icon.now_minutes);
}

class BoundTaskSide : public floating_icon::TaskSide {
 public:
  // ---- The task store and dates ----
  std::filesystem::path tasks_db_path() override { return tasks::tasks_db_path(); }
  data_lock::Connection open_tasks_db() override { return tasks::open_tasks_db(); }
  std::optional<floating_icon::TaskFacts> get_task(sqlite3* db, std::int64_t id) override {
    auto task = tasks::get_task(db, id);
    if (!task) return std::nullopt;
    return floating_icon::TaskFacts{task->status, task->timebox_min, task->timebox_start, task->due_time,
                                    task->due_date};
  }
  std::optional<std::int64_t> day_number(std::string_view date) override { return tasks::day_number(date); }
  std::optional<std::int64_t> minute_of_day(std::string_view time) override { return tasks::minute_of_day(time); }
  std::optional<std::int64_t> stamp_minutes(std::string_view stamp) override { return tasks::stamp_minutes(stamp); }
  std::string clock_text(std::int64_t minute) override { return reminders::clock_text(minute); }

  // Today's day plan: its three count among today's tasks however they are dated.
  Outcome<floating_icon::Plan> get_plan(sqlite3* db, const std::string& day) override {
    try {
      const auto plan = tasks::get_plan(db, "day", day);
      // A day without a plan is a success with an empty `Plan`; the string form of the outcome is
      // kept for failures.
      if (!plan) return floating_icon::Plan{};
      return floating_icon::Plan{plan->top1, plan->top2, plan->top3};
    } catch (const vx::Failure& failure) {
      return std::string(failure.what());
    }
  }

  // ---- Reminders: the clock, the quiet hours, the live flags and the waiting list ----
  Outcome<std::optional<floating_icon::QuietHours>> quiet_hours(sqlite3* db) override {
    const auto hours = reminders::quiet_hours(db);
    // Quiet hours need both ends: a start without an end counts as none. The optional is spelled
    // out so that "none" travels as a successful outcome and not as an error text.
    if (!hours.start || !hours.end) return std::optional<floating_icon::QuietHours>();
    return std::optional<floating_icon::QuietHours>(floating_icon::QuietHours{*hours.start, *hours.end});
  }
  std::optional<std::int64_t> local_offset_minutes() override { return reminders::local_offset_or_utc(); }
  Outcome<floating_icon::ReminderContext> reminder_ctx(std::int64_t offset, bool live_flags) override {
    // Offsets up to 16 hours either way pass, so 960 is accepted and 961 is refused before the
    // clock is read.
    if (offset > kMaxOffsetMinutes || offset < -kMaxOffsetMinutes)
      return std::string(tasks::kTimeZoneSentence);
    const auto clock = reminders::reminder_ctx(offset, live_flags);
    floating_icon::ReminderContext ctx;
    ctx.tasks_enabled = clock.tasks_enabled;
    ctx.now_minutes = clock.now_min;
    // The day travels as text and `context_of` parses it back, so this format must stay one that
    // `tasks::day_number` reads.
    ctx.local_day = tasks::date_text(clock.day);
    ctx.local_minute = clock.minute;
    ctx.dictation_live = clock.dictation_live;
    // Left unset when the reminders have no time for a last dictation, which keeps "unknown" apart
    // from zero seconds.
    if (clock.since_dictation_secs) ctx.secs_since_dictation = *clock.since_dictation_secs;
    ctx.full_screen_in_front = clock.full_screen;
    return ctx;
  }

  Outcome<std::vector<floating_icon::WaitingEntry>> waiting(sqlite3* db,
                                                            const floating_icon::ReminderContext& icon) override {
    std::vector<floating_icon::WaitingEntry> entries;
    try {
      // The fields are filled by position, so their order must follow `WaitingEntry`; two swapped
      // texts would still compile. A failure on the way drops the entries gathered so far and
      // answers the message alone.
      for (const auto& w : reminders::waiting(db, context_of(icon)))
        entries.push_back({w.reminder_id, w.task_id, w.title, w.time, w.moment, w.status, w.kind, w.fired_at,
                           w.length_min, w.missed, w.start_date});
    } catch (const vx::Failure& failure) {
      return std::string(failure.what());
    }
    return entries;
  }

  std::vector<std::pair<std::string, std::string>> later_choices(std::int64_t minute) override {
    return reminders::later_choices(minute);
  }
  std::optional<std::string> extend_slot(sqlite3* db, const floating_icon::ReminderContext& icon,
                                         std::int64_t task_id, int minutes) override {
    try {
      // No value means the slot was extended; a string is the reason it was not.
      reminders::still_going(db, context_of(icon), task_id, minutes);
      return std::nullopt;
    } catch (const vx::Failure& failure) {
      return std::string(failure.what());
    }
  }

  // ---- The quick-add window: its flags and its close ----
  floating_icon::QuickAdd quick_add() override {
    // Each value is loaded by itself, so a change between two loads can show up in one field and
    // not yet in another.
    floating_icon::QuickAdd quick;
    quick.label = task_add_window::kLabel;
    quick.visible = task_add_window::VISIBLE.load();
    quick.shown_at_ms = static_cast<std::int64_t>(task_add_window::SHOWN_AT_MS.load());
    quick.drag_armed_ms = static_cast<std::int64_t>(task_add_window::DRAG_ARMED_MS.load());
    quick.last_move_ms = static_cast<std::int64_t>(task_add_window::LAST_MOVE_MS.load());
    return quick;
  }
  void close_quick_add(window_shell::WindowShell& shell) override { task_add_window::close(shell); }
};

}  // namespace

void bind() { floating_icon::bind_task_side(std::make_shared<BoundTaskSide>()); }

}  // namespace floating_icon_tasks
