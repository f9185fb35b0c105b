// The task commands: thin wrappers over the task store and the task date helpers. Each opens the tasks database,
// runs one store operation and, for the changing ones, announces the unhandled reminders afterwards.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "common/json_read.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_list.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_services.hpp"
#include "tasks/tasks_suggest.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

template <typename Reader>
command_table::RecordCheck record_check(Reader reader) {
  return [reader](const vx::json& value) { return json_read::problem_of([&] { reader(value); }); };
}

// The end check-in of a timed task that does not say, from the setting.
tasks::NewTask with_end_checkin_default(tasks::NewTask input, const settings::AppSettings& settings) {
  if (!input.end_checkin && input.timebox_min && tasks::entry_kind(input.kind) != "reminder")
    input.end_checkin = settings.end_checkin_default;
  return input;
}

vx::json categories_json(const std::vector<tasks::Category>& list) {
  vx::json out = vx::json::array();
  for (const auto& category : list) out.push_back(vx::json(tasks::category_to_json(category)));
  return out;
}

}  // namespace

void install_task_commands(command_table::CommandTable& table) {
  table.check_record("NewTask", record_check(tasks::new_task_from_json));
  table.check_record("ListFilter", record_check(tasks::list_filter_from_json));

  table.implement("task_suggest_start", [](app_handle::AppHandle&, const Args& args) {
    const auto suggestion =
        tasks::suggest_start(args.text("deadlineDate"), args.opt<std::string>("deadlineTime"),
                             args.integer("lengthMin"), retention::now_utc(), args.integer("tzOffsetMinutes"));
    return ok(vx::json(tasks::suggested_to_json(suggestion)));
  });
  table.implement("task_get", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(vx::json(tasks::task_to_json(tasks::require_task(db.get(), args.integer("id")))));
  });
  table.implement("tasks_unhandled_count", [](app_handle::AppHandle&, const Args&) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::unhandled_count(db.get()));
  });
  table.implement("task_list", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto list = tasks::list_tasks(db.get(), tasks::list_filter_from_json(args["filter"]), args.text("today"));
    return ok(vx::json(tasks::task_list_to_json(list)));
  });
  table.implement("task_range", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(vx::json(tasks::tasks_to_json(tasks::range_tasks(db.get(), args.text("from"), args.text("to")))));
  });
  table.implement("task_create", [](app_handle::AppHandle& app, const Args& args) {
    const auto settings = settings::load_settings();
    const auto input = with_end_checkin_default(tasks::new_task_from_json(args["input"]), settings);
    auto db = tasks::open_tasks_db();
    const auto task = tasks::create_task_with(db.get(), input, retention::now_utc(), args.integer("tzOffsetMinutes"),
                                              settings.remind_at_task_time);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(vx::json(tasks::task_to_json(task)));
  });
  table.implement("task_reorder", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    tasks::reorder(db.get(), args.get<std::vector<std::int64_t>>("ids"));
    return ok();
  });

  table.implement("category_list", [](app_handle::AppHandle&, const Args&) {
    auto db = tasks::open_tasks_db();
    return ok(categories_json(tasks::list_categories(db.get())));
  });
  table.implement("category_create", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(vx::json(tasks::category_to_json(
        tasks::create_category(db.get(), args.text("name"), args.opt<std::string>("colour")))));
  });
  table.implement("category_rename", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(vx::json(tasks::category_to_json(tasks::rename_category(
        db.get(), args.integer("id"), args.text("name"), args.opt<std::string>("colour")))));
  });
  table.implement("category_delete", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    tasks::delete_category(db.get(), args.integer("id"), args.opt<std::int64_t>("moveTo"), retention::now_utc());
    return ok();
  });
}

}  // namespace command_bodies
