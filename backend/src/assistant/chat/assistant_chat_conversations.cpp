// The conversation operations behind the Assistant page's list (read a page, create, rename, archive, remove
// with two minutes to undo, restore) and the two announcements of what was stored.
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/chat/assistant_quick.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "tasks/reminders_person.hpp"
#include "common/text_fields.hpp"

namespace assistant_chat {
namespace {

// Used only when the caller of get names no limit.
constexpr std::int64_t kPageSize = 40;

}  // namespace

vx::ordered_json ConversationPage::to_json() const {
  vx::ordered_json list = vx::ordered_json::array();
  // Written out as they are: get has already passed each message through shown.
  for (const auto& message : messages) list.push_back(assistant_store::to_json(message));
  return {{"conversation", assistant_store::to_json(conversation)},
          {"messages", std::move(list)},
          {"hasMore", has_more},
          {"active", active ? active->to_json() : vx::ordered_json(nullptr)}};
}

vx::ordered_json RemovedConversation::to_json() const {
  return {{"conversationId", conversation_id}, {"erased", erased}, {"undoUntil", vx::or_null(undo_until)}};
}

// The conversation is read first because the page is cut from it. Whether more messages exist
// comes from the store's page, not from counting here.
ConversationPage Chats::get(std::int64_t conversation_id, std::optional<std::int64_t> before,
                            std::optional<std::int64_t> limit) {
  data_lock::Connection db = backend_.open_store();
  ConversationPage out;
  out.conversation = assistant_store::get_conversation(db.get(), conversation_id);
  assistant_store::Page page = assistant_store::page(db.get(), out.conversation, before, limit.value_or(kPageSize));
  for (auto& message : page.messages) out.messages.push_back(shown(std::move(message)));
  out.has_more = page.more;
  out.active = active_of(conversation_id);
  return out;
}

assistant_store::Conversation Chats::create(const std::optional<std::string>& style) {
  data_lock::Connection db = backend_.open_store();
  // A given style is stored as it stands. Without one, the main person from the settings is used,
  // in the form canonical_person gives it.
  const std::string person =
      style ? *style
            : assistant_store::canonical_person(reminders::main_person_view(settings::load_settings().main_person).person_id);
  assistant_store::Conversation made = assistant_store::create_conversation(db.get(), person, retention::now_utc());
  backend_.emit("assistant-conversation-updated", vx::ordered_json({{"conversation", assistant_store::to_json(made)}}));
  return made;
}

assistant_store::Conversation Chats::rename(std::int64_t conversation_id, const std::string& title) {
  data_lock::Connection db = backend_.open_store();
  // The title is brought to one line before it is stored, and the event carries the row the store
  // gave back, so windows show the title as kept.
  assistant_store::Conversation renamed = assistant_store::rename_conversation(db.get(), conversation_id, text_fields::one_line(title));
  backend_.emit("assistant-conversation-updated", vx::ordered_json({{"conversation", assistant_store::to_json(renamed)}}));
  return renamed;
}

// Works in both directions, by the flag, and announces either with the same event.
assistant_store::Conversation Chats::archive(std::int64_t conversation_id, bool archived) {
  data_lock::Connection db = backend_.open_store();
  assistant_store::Conversation changed = assistant_store::set_archived(db.get(), conversation_id, archived);
  backend_.emit("assistant-conversation-updated", vx::ordered_json({{"conversation", assistant_store::to_json(changed)}}));
  return changed;
}

// The order counts: the running turn is stopped first, then the store is changed, and the windows
// hear of it last.
RemovedConversation Chats::remove(std::int64_t conversation_id, bool erase_now) {
  data_lock::Connection db = backend_.open_store();
  // The row is not used. The call matters for an exception it may raise, which leaves before
  // anything is stopped or removed.
  assistant_store::get_conversation(db.get(), conversation_id);
  stop_active("The conversation was deleted.", conversation_id);
  {
    std::lock_guard lock(state_mutex_);
    // finish_reply_turn schedules a summary for conversations in this set, so the entry must go or
    // the end of a stopped turn could ask for one. The lock is released before the store is
    // touched again.
    state_.summary_due.erase(conversation_id);
  }
  // The undo time stays empty when the conversation is erased at once, and is sent as null.
  RemovedConversation out{conversation_id, erase_now, std::nullopt};
  if (erase_now) {
    assistant_store::erase_conversation(db.get(), conversation_id);
  } else {
    out.undo_until = assistant_store::remove_conversation(db.get(), conversation_id, retention::now_utc());
    // The job outlives this call, so it holds a shared pointer to the service and opens its own
    // connection; "db" is closed by then. It hands purge_removed the current time and no id, so it
    // is not tied to this conversation.
    backend_.later(timings_.purge_after, [service = shared_from_this()] {
      try {
        data_lock::Connection later_db = service->backend_.open_store();
        assistant_store::purge_removed(later_db.get(), retention::now_utc());
      } catch (const std::exception&) {
      }
    });
  }
  // Only when on_removed reports true are the windows told that nothing is pinned any more.
  if (assistant_quick::on_removed(db.get(), conversation_id))
    backend_.emit("assistant-quick-changed", vx::json({{"pinnedId", nullptr}}));
  backend_.emit("assistant-conversation-removed", out.to_json());
  return out;
}

assistant_store::Conversation Chats::restore(std::int64_t conversation_id) {
  data_lock::Connection db = backend_.open_store();
  assistant_store::Conversation restored =
      assistant_store::restore_conversation(db.get(), conversation_id, retention::now_utc());
  // Sent as an ordinary update, the event that create uses too, so a window that dropped the
  // conversation gets the whole of it again.
  backend_.emit("assistant-conversation-updated", vx::ordered_json({{"conversation", assistant_store::to_json(restored)}}));
  return restored;
}

void Chats::emit_message(const assistant_store::Message& message) const {
  // strip_internal changes the message in place, so it works on a copy; set_version still returns
  // its own message after this call.
  assistant_store::Message copy = message;
  assistant_proposals::strip_internal(copy);
  backend_.emit("assistant-message-stored",
                vx::ordered_json{{"conversationId", copy.conversation_id}, {"message", assistant_store::to_json(copy)}});
}

// Reads the conversation again, so the event shows what is stored now. Exceptions end here because
// finish_reply_turn calls this outside its own try and still has the summary to schedule.
void Chats::emit_conversation(sqlite3* db, std::int64_t conversation_id) const {
  try {
    const assistant_store::Conversation conversation = assistant_store::get_conversation(db, conversation_id);
    backend_.emit("assistant-conversation-updated", vx::ordered_json({{"conversation", assistant_store::to_json(conversation)}}));
  } catch (const std::exception&) {
  }
}

}  // namespace assistant_chat
