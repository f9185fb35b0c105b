// The draft a conversation waits on and the question card that asks for its next detail.
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_router.hpp"

namespace assistant_router {

// Loads the draft a conversation waits on. A failed read, nothing stored, JSON that `read_draft`
// turns down and an expired draft all come back as nullopt, so a caller cannot tell them apart.
// The stored row is left as it is in each case.
std::optional<assistant_resolver::Draft> load_pending(sqlite3* db, const assistant_store::Conversation& conversation,
                                                      const std::string& now) {
  std::optional<vx::json> pending;
  try {
    pending = assistant_store::get_pending(db, conversation.id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!pending) return std::nullopt;
  auto draft = assistant_resolver::read_draft(*pending);
  if (!draft) return std::nullopt;
  // A stamp that does not read counts as the start of time, so such a draft has expired.
  const std::int64_t now_secs = assistant_store::stamp_secs(now).value_or(0);
  const std::int64_t created_secs = assistant_store::stamp_secs(draft->created_at).value_or(0);
  // The comparison is strict: a draft exactly `kPendingSeconds` old still counts, one second more
  // and it has expired.
  if (now_secs - created_secs > kPendingSeconds) return std::nullopt;
  return draft;
}

// Only a card whose status is still "open" is rewritten, so a second close returns nullopt and
// keeps the first answer. The message is read again after the write, so the caller gets the stored
// state.
std::optional<assistant_store::Message> close_question(sqlite3* db, const assistant_resolver::Draft& draft,
                                                       std::string_view status,
                                                       const std::optional<std::string>& answer,
                                                       const std::string& now) {
  if (!draft.question_id) return std::nullopt;
  try {
    const assistant_store::Message card = assistant_store::get_message(db, *draft.question_id);
    if (!card.payload || !card.payload->is_object()) return std::nullopt;
    const auto open = card.payload->find("status");
    if (open == card.payload->end() || *open != "open") return std::nullopt;
    vx::json payload = *card.payload;
    payload["status"] = status;
    // Without an answer the key is still written, as null.
    payload["answer"] = answer ? vx::json(*answer) : vx::json(nullptr);
    payload["answeredAt"] = now;
    assistant_store::set_payload(db, card.id, payload, false, now);
    return assistant_store::get_message(db, card.id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace assistant_router
