// The planning commands: thin wrappers over the plan rows and weekly target of the task store. Each opens its own
// tasks-database connection and drops it before replying.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "library/retention.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks_plan.hpp"

namespace command_bodies {

using command_table::Args;
using command_table::ok;

void install_planning_commands(command_table::CommandTable& table) {
  table.check_record("PlanInput", command_table::record_check_of(tasks::plan_input_from_json));

  table.implement("plan_get", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::plan_to_json(tasks::get_plan(db.get(), args.text("kind"), args.text("startsOn"))));
  });
  table.implement("plan_set", [](app_handle::AppHandle& app, const Args& args) {
    const auto input = tasks::plan_input_from_json(args["plan"]);
    auto db = tasks::open_tasks_db();
    const auto plan = tasks::set_plan(db.get(), input, retention::now_utc());
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::plan_to_json(plan));
  });
  table.implement("goal_get", [](app_handle::AppHandle&, const Args&) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::goal_to_json(tasks::get_goal(db.get())));
  });
  table.implement("goal_set", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::goal_to_json(
        tasks::set_goal(db.get(), args.integer("target"), args.boolean("active"), retention::now_utc())));
  });
}

}  // namespace command_bodies
