// The follow-up and reminder commands: thin wrappers over the reminders module. Each opens the tasks database for
// the one call.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_pass.hpp"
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
  table.implement("reminders_waiting", [](app_handle::AppHandle&, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    return ok(reminders::waiting_to_json(reminders::waiting(db.get(), ctx)));
  });
}

}  // namespace command_bodies
