// Today's task progress for the icon and the menu-bar lines, and the small commands of the cards.
#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "library/floating_icon.hpp"
#include "library/nudge_card.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"

namespace floating_icon {
namespace {

// Today's top-level tasks: due today, undated with a deadline today or tomorrow, or among the day's picks. One
// branch per way in, each on the status-and-date index or the row id ("+parent_id" keeps the planner off the
// parent index, which would read every top-level task of a file without statistics).
constexpr const char* kTodaysTasks =
    "SELECT id, title, status, due_time, sort FROM task WHERE +parent_id IS NULL AND status IN "
    "('todo','in_progress','waiting','done') AND kind <> 'reminder' AND due_date = ?1 "
    "UNION SELECT id, title, status, due_time, sort FROM task WHERE +parent_id IS NULL AND status IN "
    "('todo','in_progress','waiting','done') AND kind <> 'reminder' AND due_date IS NULL AND deadline_date IN (?1, ?5) "
    "UNION SELECT id, title, status, due_time, sort FROM task WHERE parent_id IS NULL AND status IN "
    "('todo','in_progress','waiting','done') AND kind <> 'reminder' AND id IN (?2, ?3, ?4) "
    "ORDER BY sort, id";

// SQLite returns a null pointer for a NULL column, and a string must not be built from one.
std::string text_column(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// A missing pick is bound as NULL, which matches no row id inside the query's IN list.
void bind_pick(sqlite3_stmt* statement, int at, const std::optional<std::int64_t>& pick) {
  if (pick) {
    sqlite3_bind_int64(statement, at, *pick);
  } else {
    sqlite3_bind_null(statement, at);
  }
}

// Padded with zeros to the "YYYY-MM-DD" form, because the query compares dates as text: March 1
// must read 03-01, not 3-1.
std::string day_text(std::int64_t day_number) {
  vx::CivilDate date = vx::civil_from_days(day_number);
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// The minute of `day` at which a due time rings: itself, or the gap's end for a time the clocks skip, so that the
// next line names a time the clock shows, the time its reminder comes at.
std::optional<std::int64_t> ringing_minute(std::optional<std::int64_t> day_number, std::optional<std::int64_t> minute) {
  // Without a day number the gap cannot be looked up, so the minute stays as it is. With clocks
  // jumping from 02:00 to 03:00, a task due at 02:30 (150) rings at minute 180.
  if (!minute || !day_number) return minute;
  const std::int64_t midnight = *day_number * 1440;
  return time_zone::existing_wall_clock(midnight + *minute, 0) - midnight;
}

// UNION drops equal rows, so a task that is both due today and picked comes back, and is counted,
// once.
Outcome<std::vector<Row>> todays_rows(sqlite3* db, const std::string& day, const Plan& plan, TaskSide& side) {
  const auto day_number = side.day_number(day);
  std::string tomorrow = day_number ? day_text(*day_number + 1) : "";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, kTodaysTasks, -1, &statement, nullptr) != SQLITE_OK) return sql::error_text(db);
  // Finalizes the statement on every way out, the error return and exceptions included.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(statement, sqlite3_finalize);
  sqlite3_bind_text(statement, 1, day.c_str(), int(day.size()), SQLITE_TRANSIENT);
  bind_pick(statement, 2, plan.top1);
  bind_pick(statement, 3, plan.top2);
  bind_pick(statement, 4, plan.top3);
  sqlite3_bind_text(statement, 5, tomorrow.c_str(), int(tomorrow.size()), SQLITE_TRANSIENT);
  std::vector<Row> rows;
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    Row row;
    row.id = sqlite3_column_int64(statement, 0);
    row.title = text_column(statement, 1);
    row.done = text_column(statement, 2) == "done";
    // A task without a due time keeps an empty minute, which sorts it behind the timed ones.
    if (sqlite3_column_type(statement, 3) != SQLITE_NULL)
      row.due_minute = ringing_minute(day_number, side.minute_of_day(text_column(statement, 3)));
    row.sort = sqlite3_column_int64(statement, 4);
    // Picks are numbered from 0 in plan order; an id named twice in the plan keeps its first
    // place.
    if (plan.top1 && row.id == *plan.top1) {
      row.pick = 0;
    } else if (plan.top2 && row.id == *plan.top2) {
      row.pick = 1;
    } else if (plan.top3 && row.id == *plan.top3) {
      row.pick = 2;
    }
    rows.push_back(std::move(row));
  }
  // Anything but a finished read is an error, so a list cut short is not taken for the whole day.
  if (step != SQLITE_DONE) return sql::error_text(db);
  return rows;
}

}  // namespace

// Also the starting point of `icon_progress_at`, so every answer carries the same keys, null where
// there is nothing to tell.
vx::ordered_json empty_progress() {
  return {{"done", 0}, {"total", 0}, {"next", nullptr}, {"quietStart", nullptr}, {"quietEnd", nullptr}};
}

// The pointers refer into `rows`, which must outlive the result and stay unchanged.
std::vector<const Row*> progress_of(const std::vector<Row>& rows, std::int64_t minute) {
  std::vector<const Row*> open;
  for (const Row& row : rows)
    if (!row.done) open.push_back(&row);
  // Tasks due now or later come first, then overdue ones, then those without a time. At minute
  // 600, due minutes 540, 630, none and 600 sort as 600, 630, 540, none. Equal times fall back to
  // the pick, where no pick counts as the largest number, then to the sort value and the id.
  auto key = [minute](const Row* r) {
    int klass = !r->due_minute ? 2 : (*r->due_minute >= minute ? 0 : 1);
    return std::make_tuple(klass, r->due_minute.value_or(0), r->pick.value_or(std::numeric_limits<unsigned>::max()),
                           r->sort, r->id);
  };
  std::stable_sort(open.begin(), open.end(), [&](const Row* a, const Row* b) { return key(a) < key(b); });
  return open;
}

// An error at any of the reads, quiet hours included, replaces the whole answer; no partly filled
// progress is returned.
Outcome<vx::ordered_json> icon_progress_at(sqlite3* db, const std::string& day, std::int64_t minute) {
  TaskSide& side = task_side();
  auto plan = side.get_plan(db, day);
  if (auto* error = std::get_if<std::string>(&plan)) return *error;
  auto rows = todays_rows(db, day, std::get<Plan>(plan), side);
  if (auto* error = std::get_if<std::string>(&rows)) return *error;
  const auto& list = std::get<std::vector<Row>>(rows);

  vx::ordered_json progress = empty_progress();
  // The total covers done and open tasks alike, while the next task is chosen from the open ones
  // only.
  progress["done"] = std::count_if(list.begin(), list.end(), [](const Row& r) { return r.done; });
  progress["total"] = list.size();
  auto open = progress_of(list, minute);
  if (!open.empty()) {
    const Row& next = *open.front();
    progress["next"] = {{"title", next.title},
                        {"time", next.due_minute ? vx::ordered_json(side.clock_text(*next.due_minute)) : nullptr}};
  }
  auto quiet = side.quiet_hours(db);
  if (auto* error = std::get_if<std::string>(&quiet)) return *error;
  if (const auto& hours = std::get<std::optional<QuietHours>>(quiet)) {
    progress["quietStart"] = hours->start;
    progress["quietEnd"] = hours->end;
  }
  return progress;
}

// With tasks switched off or no task file, the answer is empty progress and not an error, so the
// icon simply has nothing to show.
Outcome<vx::ordered_json> icon_progress(std::int64_t offset_minutes) {
  if (!settings::load_settings().tasks_enabled) return empty_progress();
  TaskSide& side = task_side();
  std::error_code error;
  auto path = side.tasks_db_path();
  // The overload with an error code does not throw; a path that cannot be checked counts as
  // absent.
  if (path.empty() || !std::filesystem::exists(path, error)) return empty_progress();
  // Asks for the clock facts only; what the person is doing has no bearing on the counts.
  auto ctx = side.reminder_ctx(offset_minutes, false);
  if (auto* failure = std::get_if<std::string>(&ctx)) return *failure;
  const data_lock::BackgroundUse round;  // the icon asks again later; a conversion is not held up by it
  if (!round) return std::string(data_lock::kConvertingSentence);
  try {
    auto db = side.open_tasks_db();
    const auto& c = std::get<ReminderContext>(ctx);
    return icon_progress_at(db.get(), c.local_day, c.local_minute);
  } catch (const vx::Failure& failure) {
    return std::string(failure.what());
  }
}

void open_tasks_page(window_shell::WindowShell& shell, const std::function<void()>& bring_app_to_front) {
  nudge_card::hide(shell);
  bring_app_to_front();
  // The event goes out last, and only when there is a main window to show the page.
  if (shell.has_window("main")) shell.emit("navigate", "tasks");
}

// Gives no text when the slot was extended without a complaint, else the error. The context is
// built first, so a failure there leaves the database unopened.
std::optional<std::string> slot_still_going(std::int64_t task_id, std::int64_t offset_minutes) {
  TaskSide& side = task_side();
  auto ctx = side.reminder_ctx(offset_minutes, false);
  if (auto* failure = std::get_if<std::string>(&ctx)) return *failure;
  try {
    auto db = side.open_tasks_db();
    // The same 15 minutes the slot card offers as `extendMin`; the two have to change together.
    return side.extend_slot(db.get(), std::get<ReminderContext>(ctx), task_id, 15);
  } catch (const vx::Failure& failure) {
    return std::string(failure.what());
  }
}

}  // namespace floating_icon
