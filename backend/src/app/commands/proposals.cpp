// The proposal card commands: thin wrappers over assistant_proposals.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"

namespace command_bodies {

using command_table::Args;
using window_shell::Answer;

// Registers the commands that apply, cancel, edit and undo an assistant proposal, which is
// addressed by its message id. A handler fetches the chat backend from the running app, passes it
// with the arguments to assistant_proposals and answers the result as JSON. No state is kept here.
void install_proposal_commands(command_table::CommandTable& table) {
  // Looked up at each call, because the app handle exists only inside a handler. The handlers
  // capture this lambda by value, as they outlive the install function.
  auto backend = [](app_handle::AppHandle& app) -> const assistant_chat::AppBackend& {
    return assistant_chat::chats(app.shell())->backend();
  };
  table.implement("proposal_apply", [backend](app_handle::AppHandle& app, const Args& args) {
    // Keeps a call without edits apart from one that sends them: the first passes an empty
    // optional.
    const auto edits = args.has("edits") ? std::optional<vx::json>(args["edits"]) : std::nullopt;
    // A caller that leaves out confirmOld counts as not having confirmed.
    return Answer::of_json(assistant_proposals::apply(backend(app), args.integer("messageId"), edits,
                                                      args.opt<std::int64_t>("tzOffsetMinutes"),
                                                      args.opt<bool>("confirmOld").value_or(false))
                               .to_json());
  });
  table.implement("proposal_cancel", [backend](app_handle::AppHandle& app, const Args& args) {
    return Answer::of_json(assistant_store::to_json(assistant_proposals::cancel(backend(app), args.integer("messageId"))));
  });
  table.implement("proposal_edit", [backend](app_handle::AppHandle& app, const Args& args) {
    return Answer::of_json(assistant_store::to_json(assistant_proposals::edit(
        backend(app), args.integer("messageId"), args["edits"], args.opt<std::int64_t>("tzOffsetMinutes"))));
  });
  table.implement("proposal_undo", [backend](app_handle::AppHandle& app, const Args& args) {
    return Answer::of_json(
        assistant_proposals::undo(backend(app), args.integer("messageId"), args.opt<std::int64_t>("tzOffsetMinutes"))
            .to_json());
  });
}

}  // namespace command_bodies
