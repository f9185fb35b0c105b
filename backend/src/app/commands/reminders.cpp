// The follow-up and reminder commands: thin wrappers over the reminders module. Each opens the tasks database for
// the one call.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_done.hpp"
#include "tasks/reminders_pass.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

}  // namespace

void install_reminder_commands(command_table::CommandTable& table) {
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
  table.implement("reminders_waiting", [](app_handle::AppHandle&, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    return ok(reminders::waiting_to_json(reminders::waiting(db.get(), ctx)));
  });
}

}  // namespace command_bodies
