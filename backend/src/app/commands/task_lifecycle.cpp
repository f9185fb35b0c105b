// The lifecycle commands: completing (with the files of the round copied in first), notes on done tasks, status
// changes and start now, removal, restore and erasure, logged work and the attachment files. Thin wrappers over
// the task store; each opens the tasks database and the changing ones announce the unhandled reminders after.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "app/shell_plugins.hpp"
#include "common/json_read.hpp"
#include "common/log.hpp"
#include "library/retention.hpp"
#include "tasks/reminders_done.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks_attachments.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_removal.hpp"
#include "tasks/tasks_status.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

// The cheer of a completion asked for with "cheer": only for a task that was not done before; any failure on the
// way gives none.
std::optional<reminders::Cheer> cheer_for(sqlite3* db, std::int64_t id, std::int64_t offset) {
  try {
    return reminders::finish_cheer(db, reminders::reminder_ctx(offset, false), id, reminders::clock_seed());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void install_task_lifecycle_commands(command_table::CommandTable& table) {
  table.check_record("CompleteInput", command_table::record_check_of(tasks::complete_input_from_json));
  table.check_record("AttachmentInput", command_table::record_check_of(tasks::attachment_input_from_json));
  table.check_record("LogDoneInput", command_table::record_check_of(tasks::log_done_input_from_json));

  table.implement("task_complete", [](app_handle::AppHandle& app, const Args& args) {
    const tasks::CompleteInput input = tasks::complete_input_from_json(args["input"]);
    const std::int64_t id = args.integer("id");
    auto db = tasks::open_tasks_db();
    bool was_done = false;
    try {
      const auto before = tasks::get_task(db.get(), id);
      was_done = before && before->status == "done";
    } catch (const std::exception&) {
      // The completion itself reports what is wrong.
    }
    if (task_files::has_file(input.attachments)) tasks::check_before_attaching(db.get(), id, false);
    const auto outcome = task_files::keep(
        db.get(), input.attachments,
        [&](const std::vector<tasks::AttachmentInput>& files) {
          tasks::CompleteInput round = input;
          round.attachments = files;
          return tasks::complete_task(db.get(), id, round, retention::now_utc(), args.text("today"),
                                      args.integer("tzOffsetMinutes"), false, args.arrived());
        },
        [](const tasks::CompleteOutcome& done) { return done.done; });
    tasks::announce_unhandled(app.shell(), db.get());
    const bool cheer = args.opt<bool>("cheer").value_or(false) && outcome.done && !was_done;
    const auto said = cheer ? cheer_for(db.get(), id, args.integer("tzOffsetMinutes")) : std::nullopt;
    return ok(reminders::completed_to_json(outcome, said));
  });
  table.implement("task_add_completion_note", [](app_handle::AppHandle&, const Args& args) {
    const auto attachments = tasks::attachment_inputs_from_json(args["attachments"]);
    auto db = tasks::open_tasks_db();
    if (task_files::has_file(attachments)) tasks::check_before_attaching(db.get(), args.integer("id"), true);
    task_files::keep(
        db.get(), attachments,
        [&](const std::vector<tasks::AttachmentInput>& files) {
          return tasks::add_completion_note(db.get(), args.integer("id"), args.text("note"), args.boolean("said"),
                                            files, retention::now_utc());
        },
        [](bool added) { return added; });
    return ok();
  });
  table.implement("task_set_status", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto task = tasks::set_status_as(db.get(), args.integer("id"), args.text("status"), retention::now_utc(),
                                           false, args.opt<bool>("undo").value_or(false));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });
  table.implement("task_start_now", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto started = tasks::start_now(db.get(), args.integer("id"), retention::now_utc(), false);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::started_now_to_json(started));
  });
  table.implement("task_start_now_undo", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto task =
        tasks::undo_start_now(db.get(), args.integer("id"), args.text("previousStatus"), retention::now_utc());
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });

  table.implement("task_undo_round", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const tasks::DatePair due{args.opt<std::string>("dueDate"), args.opt<std::string>("dueTime")};
    const auto live = tasks::undo_repeating_completion(db.get(), args.integer("recordId"), due, retention::now_utc(),
                                                       args.integer("tzOffsetMinutes"), false, true);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(live ? vx::ordered_json(tasks::task_to_json(*live)) : vx::ordered_json(nullptr));
  });
  table.implement("task_remove", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const std::int64_t removed = tasks::remove_task(db.get(), args.integer("id"), retention::now_utc(), false);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(removed);
  });
  table.implement("task_restore", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    const auto task = tasks::restore_task(db.get(), args.integer("id"), retention::now_utc(), false);
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });
  table.implement("task_removed_list", [](app_handle::AppHandle&, const Args&) {
    auto db = tasks::open_tasks_db();
    return ok(tasks::removed_items_to_json(tasks::list_removed(db.get(), retention::now_utc())));
  });
  table.implement("task_erase_removed", [](app_handle::AppHandle& app, const Args& args) {
    const auto ids = args.get<std::vector<std::int64_t>>("ids");
    if (ids.size() > tasks::kEraseLimit) throw vx::Failure("Too many tasks to delete at once.");
    auto db = tasks::open_tasks_db();
    const std::int64_t erased = tasks::erase_removed(db.get(), ids, retention::now_utc());
    tasks::announce_unhandled(app.shell(), db.get());
    vx::log("tasks", "{} removed task(s) erased at the person's request", erased);
    return ok(erased);
  });
  table.implement("task_log_done", [](app_handle::AppHandle& app, const Args& args) {
    const auto input = tasks::log_done_input_from_json(args["input"]);
    auto db = tasks::open_tasks_db();
    const auto task =
        tasks::log_done(db.get(), input, retention::now_utc(), args.text("today"), args.integer("tzOffsetMinutes"));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });

  table.implement("task_file_inspect", [](app_handle::AppHandle&, const Args& args) {
    return ok(task_files::picked_to_json(task_files::inspect(args.text("path"))));
  });
  table.implement("task_attachment_open", [](app_handle::AppHandle& app, const Args& args) {
    std::filesystem::path path;
    {
      auto db = tasks::open_tasks_db();
      path = tasks::attachment_copy(db.get(), args.integer("id"));
    }
    if (app.shell().open_url(shell_plugins::file_url(path))) throw vx::Failure("The file could not be opened.");
    return ok();
  });
  table.implement("task_attachment_remove", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    tasks::remove_attachment(db.get(), args.integer("id"));
    return ok();
  });
}

}  // namespace command_bodies
