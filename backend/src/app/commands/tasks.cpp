// The task commands: thin wrappers over the task store and the task date helpers.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "library/retention.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_suggest.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

}  // namespace

void install_task_commands(command_table::CommandTable& table) {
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
}

}  // namespace command_bodies
