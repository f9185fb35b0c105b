// The task rows of the chat's result cards: fresh rows for a card on screen, and the status set on a card.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "assistant/answers/assistant_cards.hpp"

namespace command_bodies {

void install_assistant_card_commands(command_table::CommandTable& table) {
  table.implement("assistant_task_rows", [](app_handle::AppHandle& app, const command_table::Args& args) {
    return window_shell::Answer::of_json(assistant_cards::assistant_task_rows(
        assistant_chat::chats(app.shell())->backend(), args.get<std::vector<std::int64_t>>("ids"),
        args.opt<std::int64_t>("tzOffsetMinutes")));
  });
  table.implement("assistant_note_task_status", [](app_handle::AppHandle& app, const command_table::Args& args) {
    assistant_cards::assistant_note_task_status(assistant_chat::chats(app.shell())->backend(),
                                                args.integer("conversationId"), args.integer("taskId"),
                                                args.text("status"));
    return window_shell::Answer::of_json(vx::ordered_json(nullptr));
  });
}

}  // namespace command_bodies
