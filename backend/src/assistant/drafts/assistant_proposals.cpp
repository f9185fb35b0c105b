/*
 * Prepares stored assistant messages for a window and announces them. emit_card reads the row and
 * passes it to mark_for_screen, which marks old cards and questions and then strips the internal
 * keys. Age is worked out anew on each call from the `now` passed in, so the mark depends on the
 * time of viewing.
 */
#include "assistant/drafts/assistant_proposals.hpp"

#include <algorithm>

#include "assistant/chat/assistant_chat.hpp"
#include "library/retention.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_proposals {

namespace {

constexpr std::int64_t kDaySeconds = 86400;
constexpr const char* kOldCard = "This was proposed more than a day ago. Check it, then confirm again.";

// Whether `now` is more than a day after the stamp; never for a stamp that does not read.
bool older_than_a_day(const vx::json& stamp, std::string_view now) {
  if (!stamp.is_string()) return false;
  const auto made = tasks::stamp_seconds(stamp.get<std::string>());
  const auto at = tasks::stamp_seconds(now);
  // Strictly more than a day: 86400 seconds is not old yet, 86401 is.
  return made && at && *at - *made > kDaySeconds;
}

bool is_text(const vx::json& payload, const char* key, std::string_view value) {
  const auto found = payload.find(key);
  return found != payload.end() && found->is_string() && found->get<std::string>() == value;
}

}  // namespace

void mark_old(vx::json& payload, const std::string& message_created_at, std::string_view now) {
  const auto own = payload.find("createdAt");
  // A createdAt that is text wins even if it cannot be read as a stamp, and the card then never
  // counts as old.
  const vx::json stamp = own != payload.end() && own->is_string() ? *own : vx::json(message_created_at);
  if (!older_than_a_day(stamp, now)) return;
  payload["expired"] = true;
  auto warnings = payload.find("warnings");
  // `expired` is already set, so a card without a warnings list still shows as old.
  if (warnings == payload.end() || !warnings->is_array()) return;
  const bool already = std::any_of(warnings->begin(), warnings->end(),
                                   [](const vx::json& w) { return w.is_string() && w.get<std::string>() == kOldCard; });
  if (!already) warnings->push_back(kOldCard);
}

assistant_store::Message mark_for_screen(assistant_store::Message message, std::string_view now) {
  if (!message.payload) return message;
  vx::json& payload = *message.payload;
  if (payload.is_object()) {
    // An old proposal keeps its "pending" status beside the `expired` flag, while an old question
    // has its status replaced.
    if (message.kind == "proposal" && is_text(payload, "status", "pending")) {
      mark_old(payload, message.created_at, now);
    } else if (message.kind == "question" && is_text(payload, "status", "open") &&
               older_than_a_day(vx::json(message.created_at), now)) {
      payload["status"] = "expired";
    }
  }
  strip_internal(message);
  return message;
}

void strip_internal(assistant_store::Message& message) {
  if (!message.payload || !message.payload->is_object()) return;
  if (message.kind == "proposal")
    for (const char* key : {"draft", "words", "undo", kApplyingMark, kUndoingMark}) message.payload->erase(key);
  else if (message.kind == "chat" || message.kind == "draft")
    message.payload->erase("private");
}

// A failed read reaches the caller; a failed announcement does not, and the prepared message is
// still returned.
assistant_store::Message emit_card(const assistant_chat::AppBackend& backend, sqlite3* store, std::int64_t id) {
  assistant_store::Message message = mark_for_screen(assistant_store::get_message(store, id), retention::now_utc());
  try {
    vx::ordered_json event = vx::ordered_json::object();
    event["conversationId"] = message.conversation_id;
    event["message"] = assistant_store::to_json(message);
    backend.emit("assistant-message-stored", event);
  } catch (const std::exception&) {
    // a window that cannot be told learns of the card on its next page
  }
  return message;
}

}  // namespace assistant_proposals
