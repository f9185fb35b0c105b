// The commands of runtime jobs: Continue and Undo of a job from its reply, through the chat service.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "assistant/runtime/assistant_runtime.hpp"

namespace command_bodies {

// Each handler fetches the chat service, opens a connection to its store and lends both to
// assistant_runtime together with the message id. Continue answers with a reply, Undo with the
// message in its stored form as JSON.
void install_assistant_runtime_commands(command_table::CommandTable& table) {
  table.implement("assistant_job_continue", [](app_handle::AppHandle& app, const command_table::Args& args) {
    const auto chats = assistant_chat::chats(app.shell());
    // The connection stays a local of the handler because the call below borrows its raw handle
    // through get() and needs it open until it returns.
    data_lock::Connection db = chats->backend().open_store();
    // A missing startAnyway counts as false, so the caller has to ask for it outright.
    const auto reply = assistant_runtime::on_continue(*chats, db.get(), args.integer("messageId"),
                                                      args.opt<bool>("startAnyway").value_or(false),
                                                      args.opt<std::int64_t>("tzOffsetMinutes"));
    return window_shell::Answer::of_json(reply.to_json());
  });
  table.implement("assistant_job_undo", [](app_handle::AppHandle& app, const command_table::Args& args) {
    const auto chats = assistant_chat::chats(app.shell());
    data_lock::Connection db = chats->backend().open_store();
    const auto message = assistant_runtime::undo_applied(*chats, db.get(), args.integer("messageId"),
                                                         args.opt<std::int64_t>("tzOffsetMinutes"));
    return window_shell::Answer::of_json(assistant_store::to_json(message));
  });
}

}  // namespace command_bodies
