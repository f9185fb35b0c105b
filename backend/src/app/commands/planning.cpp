// The planning commands: thin wrappers over the planning cards, their settings and figures, and the plan rows and
// weekly target of the task store. Each opens its own tasks-database connection and drops it before replying.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "library/retention.hpp"
#include "tasks/planning.hpp"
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
  table.implement("planning_get", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto ctx = planning::context(args.integer("tzOffsetMinutes"));
    return ok(planning::state_to_json(planning::state(db.get(), ctx)));
  });
  table.implement("planning_answer", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto ctx = planning::context(args.integer("tzOffsetMinutes"));
    planning::answer(db.get(), ctx, args.text("card"), args.text("outcome"));
    return ok();
  });
  table.implement("planning_week_progress", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto ctx = planning::context(args.integer("tzOffsetMinutes"));
    return ok(planning::week_progress_to_json(planning::week_progress(db.get(), ctx)));
  });
  table.implement("planning_settings_get", [](app_handle::AppHandle&, const Args&) {
    auto db = tasks::open_tasks_db();
    return ok(planning::settings_to_json(planning::settings(db.get())));
  });
  table.implement("planning_settings_set", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    planning::set_settings(db.get(), args.opt<std::string>("style"), args.opt<bool>("evening"));
    return ok(planning::settings_to_json(planning::settings(db.get())));
  });
}

}  // namespace command_bodies
