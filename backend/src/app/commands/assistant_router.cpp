// Chat mode's own commands: thin wrappers over assistant_tips and assistant_router (the question cards).
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/router/assistant_tips.hpp"

namespace command_bodies {

using command_table::Args;
using window_shell::Answer;

// Both handlers find the chat service through the app's shell and turn a module's result into a
// JSON answer. A tip needs only the service's backend, while an answered question is given the
// whole service and comes back as conversations.
void install_assistant_router_commands(command_table::CommandTable& table) {
  table.implement("assistant_tip", [](app_handle::AppHandle& app, const Args& args) {
    return Answer::of_json(assistant_tips::offer(assistant_chat::chats(app.shell())->backend(),
                                                 args.opt<std::int64_t>("tzOffsetMinutes")));
  });
  table.implement("question_answer", [](app_handle::AppHandle& app, const Args& args) {
    auto chats = assistant_chat::chats(app.shell());
    // Only messageId is read as a required argument. The others stay empty optionals when absent,
    // so answer_question has to cope with every combination of chip and text.
    return Answer::of_json(assistant_chat::conversations_json(assistant_router::answer_question(
        *chats, args.integer("messageId"), args.opt<std::string>("chip"), args.opt<std::string>("text"),
        args.opt<std::string>("source"), args.opt<std::int64_t>("tzOffsetMinutes"), args.opt<std::string>("locale"))));
  });
}

}  // namespace command_bodies
