// The follow-up and reminder commands: thin wrappers over the reminders module. Each opens the tasks database for
// the one call.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "tasks/reminders.hpp"
#include "common/failure.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "tasks/reminders_done.hpp"
#include "tasks/reminders_helping.hpp"
#include "tasks/reminders_pause.hpp"
#include "tasks/reminders_person.hpp"
#include "tasks/reminders_later.hpp"
#include "tasks/tasks_answers.hpp"
#include "tasks/reminders_pass.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

// A failed delivery is dropped: the change stands.
void tell_windows(app_handle::AppHandle& app, const char* event, const vx::ordered_json& payload) {
  // Callers come here after their change is stored, so an exception let through would report a
  // failure for something that was in fact done.
  try {
    app.shell().emit(event, payload);
  } catch (const std::exception&) {
  }
}

// The switches: read, change the one key, save; the stored value is answered and sent.
void install_follow_up_switch(command_table::CommandTable& table, const char* name, const char* event,
                              bool settings::AppSettings::*member) {
  // The member pointer and the event name are captured by value, since the handler runs long after
  // this function has returned. The event text itself is not copied, so it must live as long as
  // the table; the callers pass string literals.
  table.implement(name, [member, event](app_handle::AppHandle& app, const Args& args) {
    const bool enabled = args.boolean("enabled");
    // An error text means the save failed. Throwing here skips both the event and the answer, so
    // no window shows a value that was not stored.
    if (auto error = settings::update([&](settings::AppSettings& s) { s.*member = enabled; }))
      throw vx::Failure(*error);
    tell_windows(app, event, enabled);
    return ok(enabled);
  });
}

}  // namespace

// Two kinds of change are made known in two ways. A new main person, pause or switch value goes to
// the windows through tell_windows, with the value as payload. A handled, moved or restored
// reminder or task is followed by announce_unhandled on the same connection. Handlers that only
// read announce nothing.
void install_reminder_commands(command_table::CommandTable& table) {
  // The check is built from the same parser that reminder_later uses on its argument, so the shape
  // that is checked and the shape that is read cannot drift apart. The line below does this for
  // followup_helping_answer.
  table.check_record("LaterChoice", command_table::record_check_of(reminders::later_choice_from_json));
  table.check_record("HelpingAnswer", command_table::record_check_of(reminders::helping_answer_from_json));

  table.implement("followup_main_person_get", [](app_handle::AppHandle&, const Args&) {
    // The main person is kept in the settings, so no database is opened here.
    return ok(reminders::main_person_to_json(reminders::main_person_view(settings::load_settings().main_person)));
  });
  table.implement("followup_main_person_set", [](app_handle::AppHandle& app, const Args& args) {
    // Converted once and used for both the event and the answer, so the caller and the other
    // windows see the same record.
    const auto person = reminders::main_person_to_json(reminders::set_main_person(args.text("person")));
    tell_windows(app, "followup-main-person", person);
    return ok(person);
  });
  table.implement("followups_pause_get", [](app_handle::AppHandle&, const Args& args) {
    // The stored end of the pause is handed over together with the current UTC time and the
    // caller's offset, so the view is worked out afresh at each call.
    return ok(reminders::pause_state_to_json(reminders::pause_view(
        settings::load_settings().followups_paused_until, retention::now_utc(), args.integer("tzOffsetMinutes"))));
  });
  table.implement("followups_pause_set", [](app_handle::AppHandle& app, const Args& args) {
    // untilLocal may be left out; set_pause then gets an empty optional, not an empty text.
    const auto state = reminders::pause_state_to_json(
        reminders::set_pause(args.opt<std::string>("untilLocal"), retention::now_utc(), args.integer("tzOffsetMinutes")));
    tell_windows(app, "followups-paused", state);
    return ok(state);
  });
  install_follow_up_switch(table, "set_remind_at_task_time", "remind-at-task-time",
                           &settings::AppSettings::remind_at_task_time);
  install_follow_up_switch(table, "set_end_checkin_default", "end-checkin-default",
                           &settings::AppSettings::end_checkin_default);
  table.implement("followup_helping_get", [](app_handle::AppHandle&, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    // With tasks switched off the answer is a default, empty record in the usual shape, and the
    // tasks database is not opened at all.
    if (!ctx.tasks_enabled) return ok(reminders::helping_to_json({}));
    auto db = tasks::open_tasks_db();
    return ok(reminders::helping_to_json(reminders::helping(db.get(), ctx)));
  });
  table.implement("followup_helping_answer", [](app_handle::AppHandle& app, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    // Parsed before the database is opened, so an answer that cannot be read fails without
    // touching it.
    const auto answer = reminders::helping_answer_from_json(args["answer"]);
    auto db = tasks::open_tasks_db();
    // Starts empty and is filled through the step that settings_step_for builds around it. It has
    // to outlive the answer_helping call, and its fields mean something only after that call has
    // returned.
    reminders::HelpingDone done;
    reminders::answer_helping(db.get(), ctx, answer, reminders::settings_step_for(ctx, done));
    // Only what the answer really changed is sent: none, one or both of the events. They carry the
    // same names and payloads as those of the two set commands above, so a window needs one
    // listener for each.
    if (done.person) tell_windows(app, "followup-main-person", reminders::main_person_to_json(*done.person));
    if (done.paused) tell_windows(app, "followups-paused", reminders::pause_state_to_json(*done.paused));
    return ok(reminders::helping_done_to_json(done));
  });
  table.implement("followups_quiet_hours_get", [](app_handle::AppHandle&, const Args&) {
    // Quiet hours are read from the tasks database, unlike the main person and the pause, which
    // are in the settings.
    auto db = tasks::open_tasks_db();
    return ok(reminders::quiet_hours_to_json(reminders::quiet_hours(db.get())));
  });
  table.implement("followups_quiet_hours_set", [](app_handle::AppHandle&, const Args& args) {
    auto db = tasks::open_tasks_db();
    // Start and end are each optional and are passed on as given; what is answered is the value
    // that set_quiet_hours returns, not the arguments.
    const auto hours =
        reminders::set_quiet_hours(db.get(), args.opt<std::string>("start"), args.opt<std::string>("end"));
    return ok(reminders::quiet_hours_to_json(hours));
  });
  table.implement("reminder_done", [](app_handle::AppHandle& app, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    const auto reply = reminders::done_with_cheer(db.get(), ctx, args.integer("id"), args.boolean("completeChildren"),
                                                  reminders::clock_seed());
    // Has to follow the change, so that what is announced already includes it. If done_with_cheer
    // throws, this line is not reached and nothing is announced.
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(reminders::done_reply_to_json(reply));
  });
  table.implement("reminder_later", [](app_handle::AppHandle& app, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    const auto choice = reminders::later_choice_from_json(args["choice"]);
    // A call without ladder counts as false, as it does in task_postpone and reminder_not_now.
    const auto reply = reminders::later(db.get(), ctx, args.integer("id"), choice, args.text("said"),
                                        reminders::clock_seed(), args.opt<bool>("ladder").value_or(false));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(reminders::later_reply_to_json(reply));
  });
  table.implement("task_postpone", [](app_handle::AppHandle& app, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    // The new date is required, while the time may be absent and is then passed on as an empty
    // optional. The reply has the same shape as that of reminder_later, so a page can treat both
    // alike.
    const auto reply = reminders::postpone_task(db.get(), ctx, args.integer("id"), args.text("newDate"),
                                                args.opt<std::string>("newTime"), args.text("said"),
                                                reminders::clock_seed(), args.opt<bool>("ladder").value_or(false));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(reminders::later_reply_to_json(reply));
  });
  table.implement("reminder_later_undo", [](app_handle::AppHandle& app, const Args& args) {
    auto db = tasks::open_tasks_db();
    // Needs two ids: the reminder that was put off and the new one that putting it off produced.
    // The page must therefore keep both if it offers an undo. The answer is the task itself, not a
    // reply record.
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
    // Takes a single id, where reminder_later_undo needs two.
    const auto task = reminders::undo_not_now(db.get(), ctx, args.integer("id"));
    tasks::announce_unhandled(app.shell(), db.get());
    return ok(tasks::task_to_json(task));
  });
  table.implement("reminders_waiting", [](app_handle::AppHandle&, const Args& args) {
    const auto ctx = reminders::reminder_ctx(args.integer("tzOffsetMinutes"), false);
    auto db = tasks::open_tasks_db();
    // A plain read: the connection is used for the one query and no window is told.
    return ok(reminders::waiting_to_json(reminders::waiting(db.get(), ctx)));
  });
}

}  // namespace command_bodies
