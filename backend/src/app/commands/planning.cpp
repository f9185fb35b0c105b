// The planning commands: thin wrappers over the planning cards, their settings and figures, and the plan rows and
// weekly target of the task store. Each opens its own tasks-database connection and drops it before replying.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "common/failure.hpp"
#include "library/retention.hpp"
#include "tasks/planning.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks_plan.hpp"

namespace command_bodies {

using command_table::Args;
using command_table::ok;

namespace {

// A save on its own connection; completions acknowledge reminders and moves shift them, so the unhandled count
// is announced afresh.
template <typename Save>
command_table::Reply saved(app_handle::AppHandle& app, const Args& args, Save&& save) {
  // The save and the announcement share this one connection, so the count is taken from the
  // database as the save left it.
  auto db = tasks::open_tasks_db();
  const auto ctx = planning::context(args.integer("tzOffsetMinutes"));
  // The save is handed the bare connection and the context, and must return a receipt. If it
  // throws, neither the announcement nor the reply is reached.
  const planning::Receipt receipt = save(db.get(), ctx);
  tasks::announce_unhandled(app.shell(), db.get());
  // The receipt goes to the caller, which has to keep it and send it back to planning_undo if the
  // save is to be reversed.
  return ok(planning::receipt_to_json(receipt));
}

}  // namespace

// Registers the record checks and then the handlers for plans, the weekly target and the planning
// cards. Receipt has a check like the input records because it also comes in from outside, when a
// caller asks for an undo.
void install_planning_commands(command_table::CommandTable& table) {
  table.check_record("PlanInput", command_table::record_check_of(tasks::plan_input_from_json));
  table.check_record("DaySave", command_table::record_check_of(planning::day_save_from_json));
  table.check_record("WeekSave", command_table::record_check_of(planning::week_save_from_json));
  table.check_record("EveningSave", command_table::record_check_of(planning::evening_save_from_json));
  table.check_record("Receipt", command_table::record_check_of(planning::receipt_from_json));

  table.implement("plan_get", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::plan_to_json(tasks::get_plan(db.get(), args.text("kind"), args.text("startsOn"))));
  });
  table.implement("plan_set", [](app_handle::AppHandle& app, const Args& args) {
    // Parsing comes before the connection is opened, so a plan that cannot be read never touches
    // the database.
    const auto input = tasks::plan_input_from_json(args["plan"]);
    auto db = tasks::open_tasks_db();
    const auto plan = tasks::set_plan(db.get(), input, retention::now_utc());
    // Like the card saves, a changed plan is followed by a fresh count, after the write and on the
    // same connection.
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::plan_to_json(plan));
  });
  table.implement("goal_get", [](app_handle::AppHandle&, const Args&) {
    auto db = tasks::open_tasks_db();
    // This is the single weekly target of the task store, asked for without an id; the goals with
    // ids belong to the goal store and have commands of their own.
    return ok(tasks::goal_to_json(tasks::get_goal(db.get())));
  });
  table.implement("goal_set", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    // The target and its active flag are written together, so switching it on or off means sending
    // the number again as well.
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
    // Only the outcome of a card is passed on here; unlike the saves, this announces no new count
    // and returns no receipt.
    planning::answer(db.get(), ctx, args.text("card"), args.text("outcome"));
    return ok();
  });
  table.implement("planning_save_day", [](app_handle::AppHandle& app, const Args& args) {
    const auto input = planning::day_save_from_json(args["input"]);
    // The closure holds input by reference, which is sound because saved calls it before returning
    // and does not keep it. The arguments go along too, since saved reads tzOffsetMinutes from
    // them; the week and evening saves work the same way.
    return saved(app, args, [&](sqlite3* db, const reminders::Ctx& ctx) { return planning::save_day(db, ctx, input); });
  });
  table.implement("planning_save_week", [](app_handle::AppHandle& app, const Args& args) {
    const auto input = planning::week_save_from_json(args["input"]);
    return saved(app, args, [&](sqlite3* db, const reminders::Ctx& ctx) { return planning::save_week(db, ctx, input); });
  });
  table.implement("planning_save_evening", [](app_handle::AppHandle& app, const Args& args) {
    const auto input = planning::evening_save_from_json(args["input"]);
    return saved(app, args,
                 [&](sqlite3* db, const reminders::Ctx& ctx) { return planning::save_evening(db, ctx, input); });
  });
  table.implement("planning_undo", [](app_handle::AppHandle& app, const Args& args) {
    // The receipt is the one that an earlier save answered with, turned back from JSON into a
    // record.
    const auto receipt = planning::receipt_from_json(args["receipt"]);
    auto db = tasks::open_tasks_db();
    const auto ctx = planning::context(args.integer("tzOffsetMinutes"));
    // A failure has to leave the handler through refuse_undo, since the lines below announce the
    // count and answer success without testing again.
    if (const auto failure = planning::undo_issued(db.get(), ctx, receipt)) planning::refuse_undo(*failure);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok();
  });
  table.implement("planning_week_progress", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    // The context is built afresh for each request from the caller's offset, so nothing about the
    // user's time zone is kept between calls.
    const auto ctx = planning::context(args.integer("tzOffsetMinutes"));
    return ok(planning::week_progress_to_json(planning::week_progress(db.get(), ctx)));
  });
  table.implement("planning_settings_get", [](app_handle::AppHandle&, const Args&) {
    auto db = tasks::open_tasks_db();
    return ok(planning::settings_to_json(planning::settings(db.get())));
  });
  table.implement("planning_settings_set", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    // Each setting may be left out: a call with only "evening" passes an empty style, so one can
    // be sent without knowing the other.
    planning::set_settings(db.get(), args.opt<std::string>("style"), args.opt<bool>("evening"));
    // The settings are read back on the same connection, so the reply shows what is stored,
    // including a setting the caller did not send.
    return ok(planning::settings_to_json(planning::settings(db.get())));
  });
}

}  // namespace command_bodies
