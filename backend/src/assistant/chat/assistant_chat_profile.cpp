// The person's profile and first run, the rating of a reply, a conversation's chat style, and the quick chat's
// wrappers that tell the windows what changed.
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/chat/assistant_quick.hpp"
#include "protection/sql.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "tasks/reminders_person.hpp"
#include "common/text_fields.hpp"

namespace assistant_chat {
namespace {

// A method here opens a store connection for its own duration, hands the work to the store or
// quick-chat functions, and returns what they give back. Changes to a conversation or to the quick
// chat's pin are also emitted as events, while profile changes and ratings go back to the caller
// alone. The profile methods add the person's name from the backend once the store's block has
// ended. main_style() gives quick chats their style, taken from the main person in the settings.
std::string main_style() {
  return assistant_store::canonical_person(reminders::main_person_view(settings::load_settings().main_person).person_id);
}

}  // namespace

assistant_store::Profile Chats::profile() {
  assistant_store::Profile out;
  {
    data_lock::Connection db = backend_.open_store();
    out = assistant_store::get_profile(db.get());
  }
  // The name does not come with the stored profile. It is asked for after the block above has
  // ended, so this method holds no connection while it is looked up.
  out.person_name = backend_.person_name();
  return out;
}

assistant_store::Profile Chats::set_profile(const assistant_store::ProfilePatch& patch) {
  assistant_store::Profile out;
  {
    data_lock::Connection db = backend_.open_store();
    out = assistant_store::set_profile(db.get(), patch);
  }
  out.person_name = backend_.person_name();
  return out;
}

assistant_store::Profile Chats::first_run_done() {
  assistant_store::Profile out;
  {
    data_lock::Connection db = backend_.open_store();
    // The flag and the profile read back share one transaction. If either step throws, commit() is
    // not reached, and the caller never gets a profile for a flag that was not kept.
    sql::WriteTransaction write(db.get());
    assistant_store::set_value(db.get(), "first_run_done", "1");
    out = assistant_store::get_profile(db.get());
    write.commit();
  }
  out.person_name = backend_.person_name();
  return out;
}

assistant_store::Message Chats::rate(std::int64_t message_id, const std::optional<std::string>& rating) {
  data_lock::Connection db = backend_.open_store();
  // The rated row goes through shown(), so the caller gets it prepared for the screen and not as
  // the bare stored row.
  return shown(assistant_store::rate_message(db.get(), message_id, rating));
}

assistant_store::Conversation Chats::set_style(std::int64_t conversation_id, const std::string& style) {
  data_lock::Connection db = backend_.open_store();
  assistant_store::Conversation changed = assistant_store::set_person(db.get(), conversation_id, style);
  backend_.emit("assistant-conversation-updated", vx::ordered_json({{"conversation", assistant_store::to_json(changed)}}));
  return changed;
}

assistant_store::Conversation Chats::edit_summary(std::int64_t conversation_id, const std::string& text) {
  data_lock::Connection db = backend_.open_store();
  // Read first for its summary_upto: the edit replaces the words but passes the same mark back, so
  // the summary still stands for the same stretch of messages.
  const assistant_store::Conversation conversation = assistant_store::get_conversation(db.get(), conversation_id);
  assistant_store::Conversation edited =
      assistant_store::set_summary(db.get(), conversation_id, text_fields::many_lines(text), conversation.summary_upto);
  backend_.emit("assistant-conversation-updated", vx::ordered_json({{"conversation", assistant_store::to_json(edited)}}));
  return edited;
}

// Emits and returns the same object, so the caller and the windows cannot be told different
// things.
vx::ordered_json Chats::tell_quick(vx::ordered_json quick) {
  backend_.emit("assistant-quick-changed", quick);
  return quick;
}

vx::ordered_json Chats::quick_target(bool switched_on) {
  data_lock::Connection db = backend_.open_store();
  const assistant_quick::Target target = assistant_quick::target(db.get(), switched_on, main_style(), retention::now_utc());
  // Only a conversation made by this call is announced; one that was already there is returned
  // without an event.
  if (target.created)
    backend_.emit("assistant-conversation-updated", vx::ordered_json({{"conversation", assistant_store::to_json(target.conversation)}}));
  return target.json();
}

vx::ordered_json Chats::quick_new(bool switched_on) {
  data_lock::Connection db = backend_.open_store();
  const assistant_quick::Target target =
      assistant_quick::new_quick(db.get(), switched_on, main_style(), retention::now_utc());
  if (target.created)
    backend_.emit("assistant-conversation-updated", vx::ordered_json({{"conversation", assistant_store::to_json(target.conversation)}}));
  // A fresh quick chat leaves no pin: said without reading the store again after the write.
  tell_quick(assistant_quick::unpinned());
  return target.json();
}

vx::ordered_json Chats::quick_pin(std::int64_t conversation_id) {
  data_lock::Connection db = backend_.open_store();
  return tell_quick(assistant_quick::pin(db.get(), conversation_id));
}

vx::ordered_json Chats::quick_unpin() {
  data_lock::Connection db = backend_.open_store();
  return tell_quick(assistant_quick::unpin(db.get()));
}

}  // namespace assistant_chat
