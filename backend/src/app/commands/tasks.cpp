// The task commands: thin wrappers over the task store and the task date helpers. Each opens the tasks database,
// runs one store operation and, for the changing ones, announces the unhandled reminders afterwards.
#include <climits>

#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_items.hpp"
#include "tasks/tasks_list.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_services.hpp"
#include "tasks/tasks_suggest.hpp"
#include "tasks/reminders.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

// A whole number with an optional sign (a minus only where allowed) and at least one digit, within [low, high].
std::optional<std::int64_t> whole_number(std::string_view text, bool allow_minus, std::int64_t low, std::int64_t high) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || (allow_minus && text[0] == '-'))) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > high + 1) return std::nullopt;  // overflow of the kind, long before int64 would
  }
  value = negative ? -value : value;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// The month of the done-task search: "YYYY-MM" read loosely ("2025-5" is May 2025), none when absent or blank.
std::optional<tasks::Month> month_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view month = utf8::trim_white_space(*text);
  if (month.empty()) return std::nullopt;
  const std::size_t dash = month.find('-');
  const auto year = dash == std::string_view::npos ? std::nullopt
                                                  : whole_number(month.substr(0, dash), true, INT32_MIN, INT32_MAX);
  const auto number =
      year ? whole_number(month.substr(dash + 1), false, 0, UINT32_MAX) : std::optional<std::int64_t>();
  if (!year || !number) throw vx::Failure("That month was not understood.");
  return tasks::Month{static_cast<std::int32_t>(*year), *number};
}

// The end check-in of a timed task that does not say, from the setting.
tasks::NewTask with_end_checkin_default(tasks::NewTask input, const settings::AppSettings& settings) {
  if (!input.end_checkin && input.timebox_min && tasks::entry_kind(input.kind) != "reminder")
    input.end_checkin = settings.end_checkin_default;
  return input;
}

vx::ordered_json categories_json(const std::vector<tasks::Category>& list) {
  vx::ordered_json out = vx::ordered_json::array();
  for (const auto& category : list) out.push_back(tasks::category_to_json(category));
  return out;
}

}  // namespace

void install_task_commands(command_table::CommandTable& table) {
  table.check_record("NewTask", command_table::record_check_of(tasks::new_task_from_json));
  table.check_record("ListFilter", command_table::record_check_of(tasks::list_filter_from_json));
  table.check_record("TaskPatch", command_table::record_check_of(tasks::task_patch_from_json));
  table.check_record("Snooze", command_table::record_check_of(tasks::snooze_from_json));

  table.implement("task_suggest_start", [](app_handle::AppHandle&, const Args& args) {
    const auto suggestion =
        tasks::suggest_start(args.text("deadlineDate"), args.opt<std::string>("deadlineTime"),
                             args.integer("lengthMin"), retention::now_utc(), args.integer("tzOffsetMinutes"));
    return ok(tasks::suggested_to_json(suggestion));
  });
  table.implement("task_get", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::detail_to_json(tasks::get_detail(db.get(), args.integer("id"))));
  });
  table.implement("tasks_unhandled_count", [](app_handle::AppHandle&, const Args&) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::unhandled_count(db.get()));
  });
  table.implement("task_list", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto list = tasks::list_tasks(db.get(), tasks::list_filter_from_json(args["filter"]), args.text("today"));
    return ok(tasks::task_list_to_json(list));
  });
  table.implement("task_range", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::tasks_to_json(tasks::range_tasks(db.get(), args.text("from"), args.text("to"))));
  });
  table.implement("task_create", [](app_handle::AppHandle& app, const Args& args) {
    const auto settings = settings::load_settings();
    const auto input = with_end_checkin_default(tasks::new_task_from_json(args["input"]), settings);
    auto db = tasks::open_tasks_db();
    const auto task = tasks::create_task_with(db.get(), input, retention::now_utc(), args.integer("tzOffsetMinutes"),
                                              settings.remind_at_task_time);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });
  table.implement("task_update", [](app_handle::AppHandle& app, const Args& args) {
    const auto patch = tasks::task_patch_from_json(args["patch"]);
    auto db = tasks::open_tasks_db();
    const auto task = tasks::update_task(db.get(), args.integer("id"), patch, retention::now_utc(),
                                         args.integer("tzOffsetMinutes"), false);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });
  table.implement("task_set_follower", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto task = tasks::set_follower(db.get(), args.integer("id"), args.opt<std::string>("follower"),
                                          retention::now_utc(), false);
    return ok(tasks::task_to_json(task));
  });
  table.implement("task_reorder", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    tasks::reorder(db.get(), args.get<std::vector<std::int64_t>>("ids"));
    return ok();
  });

  table.implement("task_search_completed", [](app_handle::AppHandle&, const Args& args) {
    const auto month = month_of(args.opt<std::string>("month"));
    auto db = tasks::open_tasks_db();
    return ok(tasks::hits_to_json(tasks::search_completed(db.get(), args.text("query"), month,
                                                                   args.opt<std::int64_t>("categoryId"),
                                                                   args.integer("tzOffsetMinutes"), 0)));
  });

  table.implement("reminder_ack", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    tasks::acknowledge(db.get(), args.integer("id"), retention::now_utc());
    tasks::announce_unhandled(app.shell(), db.get());
    return ok();
  });
  table.implement("reminder_snooze", [](app_handle::AppHandle& app, const Args& args) {
    const auto request = tasks::snooze_from_json(args["snooze"]);
    auto db = tasks::open_tasks_db();
    const auto reminder = tasks::snooze(db.get(), args.integer("id"), request, retention::now_utc(),
                                        args.integer("tzOffsetMinutes"), false);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::reminder_to_json(reminder));
  });
  table.implement("reminder_remove", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto removed = tasks::remove_reminder_rule(db.get(), args.integer("id"), retention::now_utc());
    tasks::announce_unhandled(app.shell(), db.get());
    vx::ordered_json out;
    out["task"] = tasks::task_to_json(removed.task);
    out["text"] = removed.text;
    return ok(out);
  });
  table.implement("reminder_items_list", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto items = tasks::reminder_items(db.get(), args.opt<std::string>("filter").value_or("all"),
                                             retention::now_utc());
    return ok(tasks::reminder_items_to_json(items));
  });
  table.implement("reminder_item_pause", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto item = tasks::pause_item(db.get(), args.integer("id"), retention::now_utc(), false);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(item));
  });
  table.implement("reminder_item_resume", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto resumed =
        tasks::resume_item(db.get(), args.integer("id"), retention::now_utc(), args.integer("tzOffsetMinutes"), false);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::resumed_to_json(resumed));
  });
  table.implement("reminder_item_to_task", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    // Without an offset from the page, the computer's own offset at this moment.
    const std::int64_t offset =
        args.opt<std::int64_t>("tzOffsetMinutes").value_or(reminders::local_offset_or_utc());
    const auto task = tasks::item_to_task(db.get(), args.integer("id"), retention::now_utc(), offset, false);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });
  table.implement("reminder_item_undo_taken", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto task =
        tasks::undo_taken(db.get(), args.integer("id"), retention::now_utc(), args.integer("tzOffsetMinutes"));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });

  table.implement("category_list", [](app_handle::AppHandle&, const Args&) {
    auto db = tasks::open_tasks_db();
    return ok(categories_json(tasks::list_categories(db.get())));
  });
  table.implement("category_create", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::category_to_json(
        tasks::create_category(db.get(), args.text("name"), args.opt<std::string>("colour"))));
  });
  table.implement("category_rename", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::category_to_json(tasks::rename_category(
        db.get(), args.integer("id"), args.text("name"), args.opt<std::string>("colour"))));
  });
  table.implement("category_delete", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    tasks::delete_category(db.get(), args.integer("id"), args.opt<std::int64_t>("moveTo"), retention::now_utc());
    return ok();
  });
}

}  // namespace command_bodies
