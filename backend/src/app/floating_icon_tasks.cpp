#include "app/floating_icon_tasks.hpp"

#include "library/floating_icon.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_phrases.hpp"
#include "tasks/task_add_window.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_record.hpp"

namespace floating_icon_tasks {
namespace {

using floating_icon::Outcome;

constexpr std::int64_t kMaxOffsetMinutes = 960;

class BoundTaskSide : public floating_icon::TaskSide {
 public:
  // ---- The task store and dates ----
  std::filesystem::path tasks_db_path() override { return tasks::tasks_db_path(); }
  data_lock::Connection open_tasks_db() override { return tasks::open_tasks_db(); }
  std::optional<floating_icon::TaskFacts> get_task(sqlite3* db, std::int64_t id) override {
    auto task = tasks::get_task(db, id);
    if (!task) return std::nullopt;
    return floating_icon::TaskFacts{task->status, task->timebox_min, task->timebox_start, task->due_time};
  }
  std::optional<std::int64_t> day_number(std::string_view date) override { return tasks::day_number(date); }
  std::optional<std::int64_t> minute_of_day(std::string_view time) override { return tasks::minute_of_day(time); }
  std::optional<std::int64_t> stamp_minutes(std::string_view stamp) override { return tasks::stamp_minutes(stamp); }
  std::string clock_text(std::int64_t minute) override { return reminders::clock_text(minute); }

  // ---- Reminders: the clock is real; plans, quiet hours and waiting lists keep the plain answers ----
  std::optional<std::int64_t> local_offset_minutes() override { return reminders::local_offset_minutes(); }
  Outcome<floating_icon::ReminderContext> reminder_ctx(std::int64_t offset, bool) override {
    if (offset > kMaxOffsetMinutes || offset < -kMaxOffsetMinutes)
      return std::string(tasks::kTimeZoneSentence);
    const auto clock = reminders::Ctx::create(retention::now_utc(), offset);
    floating_icon::ReminderContext ctx;
    ctx.tasks_enabled = settings::load_settings().tasks_enabled;
    ctx.now_minutes = clock.now_min;
    ctx.local_day = tasks::date_text(clock.day);
    ctx.local_minute = clock.minute;
    return ctx;
  }

  // ---- The quick-add window: its flags and its close ----
  floating_icon::QuickAdd quick_add() override {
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
