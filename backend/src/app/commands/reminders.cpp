// The follow-up and reminder commands: thin wrappers over the reminders module. Each opens the tasks database for
// the one call.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "tasks/reminders.hpp"
#include "library/retention.hpp"
#include "tasks/reminders_done.hpp"
#include "tasks/reminders_helping.hpp"
#include "tasks/reminders_later.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/reminders_pass.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

}  // namespace

void install_reminder_commands(command_table::CommandTable& table) {
  table.check_record("LaterChoice", command_table::record_check_of(reminders::later_choice_from_json));
  table.check_record("HelpingAnswer", command_table::record_check_of(reminders::helping_answer_from_json));

  table.implement("followups_quiet_hours_get", [](app_handle::AppHandle&, const Args&) {
    auto db = tasks::open_tasks_db();
    return ok(reminders::quiet_hours_to_json(reminders::quiet_hours(db.get())));
  });
  table.implement("followups_quiet_hours_set", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto hours =
        reminders::set_quiet_hours(db.get(), args.opt<std::string>("start"), args.opt<std::string>("end"));
    return ok(reminders::quiet_hours_to_json(hours));
  });
  table.implement("reminder_done", [](app_handle::AppHandle& app, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    const auto reply = reminders::done_with_cheer(db.get(), ctx, args.integer("id"), args.boolean("completeChildren"),
                                                  reminders::clock_seed());
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(reminders::done_reply_to_json(reply));
  });
  table.implement("reminder_later", [](app_handle::AppHandle& app, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    const auto choice = reminders::later_choice_from_json(args["choice"]);
    const auto reply = reminders::later(db.get(), ctx, args.integer("id"), choice, args.text("said"),
                                        reminders::clock_seed(), args.opt<bool>("ladder").value_or(false));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(reminders::later_reply_to_json(reply));
  });
  table.implement("task_postpone", [](app_handle::AppHandle& app, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    const auto reply = reminders::postpone_task(db.get(), ctx, args.integer("id"), args.text("newDate"),
                                                args.opt<std::string>("newTime"), args.text("said"),
                                                reminders::clock_seed(), args.opt<bool>("ladder").value_or(false));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(reminders::later_reply_to_json(reply));
  });
  table.implement("reminder_later_undo", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto task = tasks::undo_snooze(db.get(), args.integer("id"), args.integer("newReminderId"),
                                         retention::now_utc(), args.integer("tzOffsetMinutes"));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });
  table.implement("reminder_not_now", [](app_handle::AppHandle& app, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    const auto reply = reminders::not_now(db.get(), ctx, args.integer("id"), args.text("said"), reminders::clock_seed(),
                                          args.opt<bool>("ladder").value_or(false));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(reminders::later_reply_to_json(reply));
  });
  table.implement("reminder_not_now_undo", [](app_handle::AppHandle& app, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    const auto task = reminders::undo_not_now(db.get(), ctx, args.integer("id"));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });
  table.implement("reminders_waiting", [](app_handle::AppHandle&, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    return ok(reminders::waiting_to_json(reminders::waiting(db.get(), ctx)));
  });
}

}  // namespace command_bodies
