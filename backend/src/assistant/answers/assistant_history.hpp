#pragma once
// Material the person keeps on this computer, and the "Send this once" consent card that must be pressed before
// any of it goes to a cloud engine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "common/json.hpp"

namespace assistant_history {

// One entry of material on a card: a dictation, a file or a prompt.
struct Sent {
  std::string label;
  std::optional<std::string> app;
  std::string text;
};

struct Card {
  std::string text;    // the reply's words: "This would send … to …. Send this once?"
  vx::json payload;    // keys in alphabetical order
};

// The consent card naming the provider and what would be sent; nothing is stored here.
Card send_card(const std::string& kind, const std::string& what, const std::string& provider,
               const std::vector<Sent>& entries, std::uint64_t count, const assistant_resolver::Draft& draft,
               const std::string& words, const std::string& now);

// Why a refused start of an answer did not start, when it says.
std::optional<std::string> refusal_text(const std::optional<assistant_lane::StartReply>& start);
// A refused start's own sentence, else the chat's fallback sentence.
std::string not_started_sentence(const std::optional<assistant_lane::StartReply>& start);

// Whether a message asks about recent dictations; until those answers land, no message is taken for it.
struct Wish {
  std::uint32_t count = 0;
  bool summary = false;
  bool own = false;  // routed even while reading the history is switched off
};
std::optional<Wish> wish(std::string_view normalised);
// The chat id of the restarted reply; throws vx::Failure with the sentence.
std::optional<std::string> retry(assistant_chat::Chats& chats, const assistant_store::Message& message,
                                 std::int64_t reply_id, std::int64_t offset_minutes, std::int64_t day);

// The words of the text joined by single blanks, shortened to `limit` characters at a word boundary when longer
// (then ending in "...").
std::string cut(std::string_view text, std::size_t limit);
// The press of a "Send this once" card of dictations: its reply added and the answer started; throws vx::Failure
// with the sentence.
void send_once(assistant_chat::Chats& chats, sqlite3* db, const vx::json& payload, const assistant_resolver::Draft& draft,
               std::optional<std::int64_t> offset_minutes, const std::string& now);

}  // namespace assistant_history
