#pragma once
// The file-work turn: a chat message with attached files answered from their contents on a thread of its own —
// by counting in code, by the local engine from framed material, or, for a cloud engine, with a "Send this once"
// card whose prepared text waits in memory (never on disk) until the person presses it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/documents/assistant_filecount.hpp"

namespace assistant_filework {

// The first 12 bytes of the text's SHA-256, as 24 lower-case hex digits.
std::string digest_of(std::string_view text);

struct Kept {
  std::string key;
  std::string digest;
};
struct PreparedText {
  std::string material;
  vx::json chip;
};
Kept prepared_put(std::string material, vx::json chip);
std::optional<PreparedText> prepared_get(const std::string& key, const std::string& digest);
void prepared_drop(const std::string& key);
// Tests move the cache's clock; nothing resets it for them.
void set_prepared_clock(std::function<std::chrono::steady_clock::time_point()> clock);

std::string what_words(const assistant_filecount::Plan& plan);
assistant_history::Card file_card(const assistant_filecount::Plan& plan, const std::string& provider,
                                  const Kept& kept, std::uint64_t words, const assistant_resolver::Draft& draft,
                                  const std::string& text, const std::string& now);
vx::json counts_payload(const std::vector<std::string>& lines, const vx::json& chip);
bool is_file_card(const vx::json& payload);
// The press of a file card: its kept text answered once; throws vx::Failure with the sentence.
void send_once(assistant_chat::Chats& chats, sqlite3* db, const vx::json& payload,
               const assistant_resolver::Draft& draft, std::optional<std::int64_t> offset_minutes);

assistant_chat::SendReply on_send(const assistant_chat::ModeSend& send);
assistant_chat::TurnReply retry(assistant_chat::Chats& chats, sqlite3* db, const assistant_store::Message& message,
                                std::int64_t reply_id, bool start_anyway, std::optional<std::int64_t> offset_minutes);

}  // namespace assistant_filework
