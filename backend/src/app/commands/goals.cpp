// The goal commands: thin wrappers over the goal store. Each opens its own tasks-database connection; creating,
// deleting and moving announce the unhandled count afresh, as the task changes they make can move reminders.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/map_layout.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_announce.hpp"
#include "common/utf8.hpp"

namespace command_bodies {

using command_table::Args;
using command_table::ok;

namespace {

// A first task with a length and no end check-in of its own takes the setting's, unless it is a reminder item.
goals::GoalInput with_end_checkins(goals::GoalInput input, bool end_checkin_default) {
  // The input was taken by value, so its tasks are altered in place and the caller's record stays
  // as it was.
  for (tasks::NewTask& task : input.tasks) {
    // The kind is trimmed before it is compared, so " reminder " counts as a reminder too; a task
    // without a kind does not.
    const bool reminder = task.kind && utf8::trim_white_space(*task.kind) == "reminder";
    // The setting only fills a gap. With the default on, a plain task of 25 minutes and no end
    // check-in gets one, while a reminder of 25 minutes, or a task without a length, is left
    // alone.
    if (task.timebox_min && !task.end_checkin && !reminder) task.end_checkin = end_checkin_default;
  }
  return input;
}

// Shared by pause, resume and finish. The accepted list names the statuses the goal may have
// beforehand, and set_status receives it together with the new status, so the rule and the change
// are handled in one call.
command_table::Reply status_change(const Args& args, const std::vector<std::string_view>& accepted,
                                   std::string_view status) {
  // The handle owns the connection and db.get() only lends it, so it has to stay in scope until
  // the goal has been turned into JSON.
  auto db = tasks::open_tasks_db();
  return ok(goals::goal_to_json(
      goals::set_status(db.get(), args.integer("id"), accepted, status, retention::now_utc())));
}

}  // namespace

// Registers the record checks and then the handlers. Each check is built from the same parser that
// its handler calls later, so the two cannot disagree about the shape of a record; a new record
// type needs its parser in both places.
void install_goal_commands(command_table::CommandTable& table) {
  table.check_record("GoalInput", command_table::record_check_of(goals::goal_input_from_json));
  table.check_record("GoalPatch", command_table::record_check_of(goals::goal_patch_from_json));
  table.check_record("MapLayout", command_table::record_check_of(map_layout::layout_from_json));

  table.implement("goal_create", [](app_handle::AppHandle& app, const Args& args) {
    // The record is parsed and completed before the database is opened, so input that the parser
    // refuses never gets as far as a connection.
    const auto input =
        with_end_checkins(goals::goal_input_from_json(args["input"]), settings::load_settings().end_checkin_default);
    auto db = tasks::open_tasks_db();
    const std::string now = retention::now_utc();
    // The time is in UTC, but the day and the offset come from the caller, since the local date
    // can differ: at 23:30 UTC it is already tomorrow for someone two hours ahead.
    const auto created = goals::create(db.get(), input, now, args.text("today"), args.integer("tzOffsetMinutes"),
                                       settings::load_settings().remind_at_task_time);
    // The count is announced after the goal and its first tasks are stored, and on the same
    // connection, so that it takes them in.
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(goals::goal_created_to_json(created));
  });
  table.implement("goal_update", [](app_handle::AppHandle&, const Args& args) {
    const auto patch = goals::goal_patch_from_json(args["patch"]);
    auto db = tasks::open_tasks_db();
    return ok(goals::goal_to_json(
        goals::update(db.get(), args.integer("id"), patch, retention::now_utc(), args.text("today"))));
  });
  table.implement("goal_delete", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    // The result is kept in a variable because the announcement has to run between the deletion
    // and the reply.
    const std::int64_t unlinked = goals::delete_goal(db.get(), args.integer("id"), retention::now_utc());
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(unlinked);
  });
  table.implement("goal_pause", [](app_handle::AppHandle&, const Args& args) {
    return status_change(args, {"active"}, "paused");
  });
  table.implement("goal_resume", [](app_handle::AppHandle&, const Args& args) {
    return status_change(args, {"paused"}, "active");
  });
  table.implement("goal_finish", [](app_handle::AppHandle&, const Args& args) {
    // Both statuses are accepted, so a paused goal can be finished without being resumed first;
    // one that is already done is not on the list.
    return status_change(args, {"active", "paused"}, "done");
  });
  table.implement("goal_reopen", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    // Reopening has a store function of its own and passes no accepted list, so which goals may be
    // reopened is decided there.
    return ok(goals::goal_to_json(goals::reopen(db.get(), args.integer("id"), retention::now_utc())));
  });
  table.implement("goal_move_tasks", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    // The ids are required, while goalId may be left out; move_tasks then receives an empty value
    // in place of a goal.
    const auto result = goals::move_tasks(db.get(), args.get<std::vector<std::int64_t>>("ids"),
                                          args.opt<std::int64_t>("goalId"), retention::now_utc());
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(goals::move_result_to_json(result));
  });
  table.implement("goal_detail", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(goals::detail_to_json(
        goals::detail(db.get(), args.integer("id"), args.text("today"), args.integer("tzOffsetMinutes"))));
  });
  table.implement("map_layout_get", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(map_layout::layout_to_json(map_layout::get(db.get(), args.integer("goalId"))));
  });
  table.implement("map_layout_save", [](app_handle::AppHandle&, const Args& args) {
    const auto layout = map_layout::layout_from_json(args["layout"]);
    auto db = tasks::open_tasks_db();
    // The reply is built from what save returns and not from the layout that came in, so the
    // caller should go on with the answer.
    return ok(map_layout::layout_to_json(map_layout::save(db.get(), args.integer("goalId"), layout)));
  });
  table.implement("map_layout_reset", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    map_layout::reset(db.get(), args.integer("goalId"));
    return ok();
  });
  table.implement("week_report", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    // A call without "compare" is treated as false, so callers that want no comparison may leave
    // it out.
    return ok(goals::week_reports_to_json(goals::week_reports(db.get(), args.text("weekStart"),
                                                              args.integer("tzOffsetMinutes"), retention::now_utc(),
                                                              args.opt<bool>("compare").value_or(false))));
  });
  table.implement("goal_list", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(goals::goal_list_to_json(goals::list(db.get(), args.text("today"))));
  });
}

}  // namespace command_bodies
