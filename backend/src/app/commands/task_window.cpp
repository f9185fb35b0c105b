// The tasks switch, the quick-add window's commands and the safety check of task text: thin wrappers over
// tasks_announce, task_add_window and task_safety.
#include <algorithm>
#include <chrono>

#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "app/main_window.hpp"
#include "common/civil_days.hpp"
#include "common/time_text.hpp"
#include "common/time_zone.hpp"
#include "library/history.hpp"
#include "library/history_db.hpp"
#include "library/retention.hpp"
#include "tasks/reminders.hpp"
#include "tasks/task_add_window.hpp"
#include "tasks/task_safety.hpp"
#include "tasks/tasks_announce.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

std::int64_t now_seconds() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs > 0 ? secs : 0;
}

// Dictations of the last three minutes that say the same are scrubbed; a history that cannot be opened is left.
void scrub_recent_crises() {
  std::vector<std::string> ids;
  try {
    auto history = history_db::open_history_db();
    ids = task_safety::recent_crisis_ids(history.get());
  } catch (const std::exception&) {
    return;
  }
  if (ids.empty()) return;
  try {
    history::delete_history_impl(ids);
  } catch (const std::exception&) {
  }
}

// Ten years back (stored moments) to five ahead (dates being planned), read once per window; a page that shows a
// day outside them asks for the periods of that day's year.
constexpr std::int64_t kZoneYearsBack = 10, kZoneYearsAhead = 5;
constexpr std::int64_t kFirstYear = 1900, kLastYear = 2200;  // the years a task's date can hold

vx::ordered_json clock_zone(std::optional<std::int64_t> asked_year) {
  const std::int64_t now = now_seconds() / 60, year = 366 * 1440;
  std::int64_t from = now - kZoneYearsBack * year, to = now + kZoneYearsAhead * year;
  if (asked_year) {
    // The year (one a task's date can hold) and two days either side, so that every wall-clock time of it reads
    // by its own rules.
    from = (vx::days_from_civil(*asked_year, 1, 1) - 2) * 1440;
    to = (vx::days_from_civil(*asked_year + 1, 1, 1) + 2) * 1440;
  }
  const auto periods = time_zone::computers_periods(from, to);
  const auto offset = time_zone::offset_now();
  if (!periods || !offset) return nullptr;
  vx::ordered_json list = vx::ordered_json::array();
  for (const auto& period : *periods) list.push_back({{"start", period.start}, {"offset", period.offset}});
  return {{"offsetMinutes", *offset}, {"periods", std::move(list)}};
}

}  // namespace

void install_task_window_commands(command_table::CommandTable& table) {
  // The locale's clock, so that the screens write the time of day as the tray lines do.
  table.implement("get_24_hour_clock", [](app_handle::AppHandle&, const Args&) { return ok(time_text::hour24()); });
  // The computer's offsets by its zone's rules, so that the screens read every moment as the backend does.
  table.implement("get_clock_zone", [](app_handle::AppHandle&, const Args& args) {
    const auto year = args.opt<std::int64_t>("year");
    if (year && (*year < kFirstYear || *year > kLastYear))
      return command_table::fail("A year for the clock's periods is one from 1900 to 2200.");
    return ok(clock_zone(year));
  });
  table.implement("set_tasks_enabled", [](app_handle::AppHandle& app, const Args& args) {
    return ok(tasks::set_tasks_enabled(app.shell(), args.boolean("enabled")));
  });

  table.implement("toggle_task_add", [](app_handle::AppHandle& app, const Args&) {
    task_add_window::toggle_task_add(app.shell());
    return ok();
  });
  table.implement("toggle_assistant_card", [](app_handle::AppHandle& app, const Args&) {
    task_add_window::toggle_assistant_card(app.shell());
    return ok();
  });
  table.implement("task_add_pending", [](app_handle::AppHandle&, const Args&) {
    const auto request = task_add_window::pending();
    return ok(request ? task_add_window::request_to_json(*request) : vx::ordered_json(nullptr));
  });
  table.implement("task_add_ready", [](app_handle::AppHandle& app, const Args& args) {
    task_add_window::ready(app.shell(), args.uinteger("token"), args.number("width"), args.number("height"),
                           args.number("inset"));
    return ok();
  });
  table.implement("task_add_close", [](app_handle::AppHandle& app, const Args&) {
    task_add_window::close(app.shell());
    return ok();
  });
  table.implement("task_add_drag_begin", [](app_handle::AppHandle&, const Args&) {
    task_add_window::drag_begin();
    return ok();
  });
  table.implement("task_add_created", [](app_handle::AppHandle& app, const Args& args) {
    task_add_window::created(app.shell(), args.boolean("reminder"));
    return ok();
  });
  table.implement("task_add_open_task", [](app_handle::AppHandle& app, const Args& args) {
    task_add_window::open_task(app.shell(), args.integer("id"), args.opt<std::string>("how"),
                               [&app] { main_window::bring_app_to_front(app.shell()); });
    return ok();
  });
  table.implement("tasks_take_open_request", [](app_handle::AppHandle&, const Args&) {
    const auto taken = task_add_window::take_open_request();
    if (!taken) return ok();
    vx::ordered_json out;
    out["how"] = task_add_window::how_name(taken->first);
    out["id"] = taken->second;
    return ok(out);
  });

  table.implement("safety_check", [](app_handle::AppHandle&, const Args& args) {
    const auto ctx = reminders::Ctx::create(retention::now_utc(), args.integer("tzOffsetMinutes"));
    const auto result =
        task_safety::check(args.text("text"), ctx.day, now_seconds(), args.opt<std::string>("locale"));
    if (result.card) scrub_recent_crises();
    return ok(task_safety::check_to_json(result));
  });
}

}  // namespace command_bodies
