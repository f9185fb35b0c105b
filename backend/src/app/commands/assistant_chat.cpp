// The assistant chat service's commands: thin wrappers over assistant_chat (sending, stopping, answering again,
// draft versions, conversations, the profile and ratings, quick chat, the switches and modes, and the safety card).
#include "app/app_handle.hpp"
#include "common/json_read.hpp"
#include "app/command_bodies.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "app/main_window.hpp"
#include "assistant/chat/assistant_quick.hpp"
#include "assistant/router/assistant_tips.hpp"
#include "settings/settings.hpp"
#include "tasks/task_add_window.hpp"

#include <set>

namespace command_bodies {
namespace {

using command_table::Args;
using window_shell::Answer;

// Taking vx::ordered_json by value lets a handler pass a braced list, as conversation_list does,
// and have it built as ordered JSON, so the page gets the keys in the order written.
Answer ordered(vx::ordered_json value) { return Answer::of_json(std::move(value)); }

// The main window's pages, by the keys its frame's "navigate" takes.
const std::set<std::string> kMainPages = {"dictate", "history",  "scratchpad", "import", "insights",
                                          "assistant", "tasks",  "vocabulary", "snippets", "prompts",
                                          "models",  "cloud",    "settings"};

// Reads the arguments of "assistant_send". The text and the source are required. A missing file
// list becomes an empty one and a missing "startAnyway" becomes false, while the conversation,
// time zone, person and locale stay empty optionals, so the service can tell that they were not
// given. An explicit null reads the same as a key left out.
assistant_chat::SendArgs send_args(const Args& args) {
  assistant_chat::SendArgs send;
  send.conversation_id = args.opt<std::int64_t>("conversationId");
  send.tz_offset_minutes = args.opt<std::int64_t>("tzOffsetMinutes");
  send.text = args.text("text");
  send.source = args.text("source");
  send.file_ids = args.opt<std::vector<std::string>>("fileIds").value_or(std::vector<std::string>{});
  send.person_id = args.opt<std::string>("personId");
  send.locale = args.opt<std::string>("locale");
  send.start_anyway = args.opt<bool>("startAnyway").value_or(false);
  return send;
}

}  // namespace

// Handlers fetch the chat service from the app's shell on each call, because installation has the
// table alone and no app to take it from. They catch nothing themselves: a failure thrown by the
// service or the store travels up to run_call, which makes it the answer.
void install_assistant_chat_commands(command_table::CommandTable& table) {
  // Lets the decoder refuse a malformed patch as an invalid argument before the body of
  // "profile_set" runs.
  table.check_record("ProfilePatch", command_table::record_check_of(assistant_store::profile_patch_from));
  table.implement("assistant_chat_cancel", [](app_handle::AppHandle& app, const Args& args) {
    return Answer::of_json(vx::json(assistant_chat::chats(app.shell())->cancel(args.text("chatId"))));
  });
  table.implement("assistant_safety_card", [](app_handle::AppHandle& app, const Args& args) {
    const auto region = args.opt<std::string>("region");
    // A region given by the page wins. Otherwise the backend picks one from the locale, which may
    // itself be absent.
    const std::string chosen = region ? *region : assistant_chat::chats(app.shell())->backend().region(args.opt<std::string>("locale"));
    return Answer::of_json(assistant_chat::safety_card(chosen, false));
  });
  table.implement("assistant_send", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_chat::conversations_json(assistant_chat::chats(app.shell())->send(send_args(args))));
  });
  table.implement("conversation_list", [](app_handle::AppHandle& app, const Args& args) {
    // The connection is a named local because db.get() is used after this line; it has to live
    // until the list has been read.
    data_lock::Connection db = assistant_chat::chats(app.shell())->backend().open_store();
    const auto list = assistant_store::list_conversations(db.get(), args.opt<bool>("includeArchived").value_or(false));
    return ordered({{"conversations", assistant_store::to_json(list)}});
  });
  // Without "beforeId" or "limit" the service receives empty optionals; no default page size is
  // set here.
  table.implement("conversation_get", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_chat::chats(app.shell())
                       ->get(args.integer("conversationId"), args.opt<std::int64_t>("beforeId"),
                             args.opt<std::int64_t>("limit"))
                       .to_json());
  });
  table.implement("conversation_new", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_store::to_json(assistant_chat::chats(app.shell())->create(args.opt<std::string>("personId"))));
  });
  table.implement("conversation_rename", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_store::to_json(
        assistant_chat::chats(app.shell())->rename(args.integer("conversationId"), args.text("title"))));
  });
  // One command serves both directions: "archived" is required, and false is passed on just as
  // true is.
  table.implement("conversation_archive", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_store::to_json(
        assistant_chat::chats(app.shell())->archive(args.integer("conversationId"), args.boolean("archived"))));
  });
  // Erasing at once has to be asked for: a missing or null "eraseNow" counts as false.
  table.implement("conversation_remove", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_chat::chats(app.shell())
                       ->remove(args.integer("conversationId"), args.opt<bool>("eraseNow").value_or(false))
                       .to_json());
  });
  // "startAnyway" falls back to false as it does when sending, so a retry does not inherit the
  // choice made for the first attempt.
  table.implement("message_retry", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_chat::chats(app.shell())
                       ->retry(args.integer("messageId"), args.opt<bool>("startAnyway").value_or(false),
                               args.opt<std::int64_t>("tzOffsetMinutes"))
                       .to_json());
  });
  // Tone and instruction are independent and may both be absent; the service receives them as they
  // came and no combination is refused here.
  table.implement("message_redo", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_chat::chats(app.shell())
                       ->redo(args.integer("messageId"), args.opt<std::string>("tone"),
                              args.opt<std::string>("instruction"), args.opt<std::int64_t>("tzOffsetMinutes"))
                       .to_json());
  });
  table.implement("message_continue", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_chat::chats(app.shell())
                       ->continue_reply(args.integer("messageId"), args.opt<std::int64_t>("tzOffsetMinutes"))
                       .to_json());
  });
  // Reads the versions straight from the store, with the connection held for the length of the
  // call, whereas choosing a version goes through the chat service.
  table.implement("message_versions", [](app_handle::AppHandle& app, const Args& args) {
    data_lock::Connection db = assistant_chat::chats(app.shell())->backend().open_store();
    return ordered(assistant_store::to_json(assistant_store::versions(db.get(), args.integer("messageId"))));
  });
  table.implement("message_set_version", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_store::to_json(
        assistant_chat::chats(app.shell())->set_version(args.integer("messageId"), args.integer("n"))));
  });
  table.implement("profile_get", [](app_handle::AppHandle& app, const Args&) {
    return ordered(assistant_store::to_json(assistant_chat::chats(app.shell())->profile()));
  });
  // The patch is read twice. The registered check runs the same reader but keeps only whether it
  // failed, so the body has to read it again to get the typed patch.
  table.implement("profile_set", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_store::to_json(
        assistant_chat::chats(app.shell())->set_profile(assistant_store::profile_patch_from(args["patch"]))));
  });
  table.implement("assistant_first_run_done", [](app_handle::AppHandle& app, const Args&) {
    return ordered(assistant_store::to_json(assistant_chat::chats(app.shell())->first_run_done()));
  });
  // The rating is optional, so a null reaches the service as an empty optional and not as an
  // error.
  table.implement("assistant_message_rate", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_store::to_json(
        assistant_chat::chats(app.shell())->rate(args.integer("messageId"), args.opt<std::string>("rating"))));
  });
  table.implement("assistant_set_style", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_store::to_json(
        assistant_chat::chats(app.shell())->set_style(args.integer("conversationId"), args.text("style"))));
  });
  // Writes through a store connection of its own and answers null, so the page learns of success
  // or failure and nothing more.
  table.implement("assistant_tip_shown", [](app_handle::AppHandle& app, const Args& args) {
    data_lock::Connection db = assistant_chat::chats(app.shell())->backend().open_store();
    assistant_tips::mark_shown(db.get(), args.text("id"));
    return Answer::of_json(nullptr);
  });
  // This and the next switches are free functions over the backend, not methods of the chat
  // service.
  table.implement("set_assistant_mode", [](app_handle::AppHandle& app, const Args& args) {
    return Answer::of_json(vx::json(assistant_chat::set_mode(assistant_chat::chats(app.shell())->backend(), args.text("mode"))));
  });
  table.implement("set_assistant_runtime", [](app_handle::AppHandle& app, const Args& args) {
    return Answer::of_json(
        vx::json(assistant_chat::set_runtime(assistant_chat::chats(app.shell())->backend(), args.boolean("enabled"))));
  });
  table.implement("set_assistant_agent_mode", [](app_handle::AppHandle& app, const Args& args) {
    return Answer::of_json(
        vx::json(assistant_chat::set_agent_mode(assistant_chat::chats(app.shell())->backend(), args.boolean("enabled"))));
  });
  table.implement("set_assistant_cloud_share_profile", [](app_handle::AppHandle& app, const Args& args) {
    return Answer::of_json(
        vx::json(assistant_chat::set_share_profile(assistant_chat::chats(app.shell())->backend(), args.boolean("enabled"))));
  });
  table.implement("assistant_enabled_set", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_chat::enabled_set(assistant_chat::chats(app.shell())->backend(), args.boolean("enabled")));
  });
  // The enabled setting is loaded inside the handler and not captured at installation, so a change
  // to it applies from the next call on. "assistant_quick_new" does the same.
  table.implement("assistant_quick_target", [](app_handle::AppHandle& app, const Args&) {
    return ordered(assistant_chat::chats(app.shell())->quick_target(settings::load_settings().assistant_enabled));
  });
  table.implement("assistant_quick_new", [](app_handle::AppHandle& app, const Args&) {
    return ordered(assistant_chat::chats(app.shell())->quick_new(settings::load_settings().assistant_enabled));
  });
  // Looks at the store alone; unlike the two handlers above, it does not take the enabled setting
  // into account.
  table.implement("assistant_quick_state", [](app_handle::AppHandle& app, const Args&) {
    data_lock::Connection db = assistant_chat::chats(app.shell())->backend().open_store();
    return ordered(assistant_quick::state(db.get()));
  });
  table.implement("assistant_quick_pin", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_chat::chats(app.shell())->quick_pin(args.integer("conversationId")));
  });
  table.implement("assistant_quick_unpin", [](app_handle::AppHandle& app, const Args&) {
    return ordered(assistant_chat::chats(app.shell())->quick_unpin());
  });
  // The task-add window is closed first and the application brought forward next, so the main
  // window is in front when it is told where to go.
  table.implement("assistant_card_open_chat", [](app_handle::AppHandle& app, const Args& args) {
    window_shell::WindowShell& shell = app.shell();
    task_add_window::close(shell);
    main_window::bring_app_to_front(shell);
    // The events are sent if the main window exists. If it does not, they are skipped and the call
    // still answers null, so success here does not prove that a chat was opened.
    if (shell.has_window("main")) {
      const auto id = args.opt<std::int64_t>("conversationId");
      // "navigate" goes out before the chat's id, so the page is asked for before the conversation
      // to show on it.
      shell.emit("navigate", "assistant");
      // The key is sent even without a conversation: 42 gives {"conversationId": 42}, an absent
      // one gives {"conversationId": null}.
      shell.emit("assistant-open-chat", {{"conversationId", id ? vx::json(*id) : vx::json(nullptr)}});
    }
    return Answer::of_json(nullptr);
  });
  // The quick-ask box's links and a failed reply's way on: the main window on that page, as for the full chat.
  table.implement("assistant_card_open_page", [](app_handle::AppHandle& app, const Args& args) {
    // The page name is tested before any window is touched, so an unknown name leaves the task-add
    // window open and the main window where it was. The match is exact: "settings" passes and
    // "Settings" is refused.
    const std::string page = args.text("page");
    if (!kMainPages.count(page))
      return Answer::of_failure("The main window has no page called \"" + json_read::quoted_part(page) + "\".");
    window_shell::WindowShell& shell = app.shell();
    task_add_window::close(shell);
    main_window::bring_app_to_front(shell);
    if (shell.has_window("main")) shell.emit("navigate", page);
    return Answer::of_json(nullptr);
  });
  // The summary is required text; an empty string passes the decoder and is handed to the service
  // as it is.
  table.implement("conversation_summary_set", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_store::to_json(
        assistant_chat::chats(app.shell())->edit_summary(args.integer("conversationId"), args.text("summary"))));
  });
  table.implement("conversation_restore", [](app_handle::AppHandle& app, const Args& args) {
    return ordered(assistant_store::to_json(assistant_chat::chats(app.shell())->restore(args.integer("conversationId"))));
  });
}

}  // namespace command_bodies
