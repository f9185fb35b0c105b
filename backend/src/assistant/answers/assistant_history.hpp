#pragma once
// Answers over the person's recent dictations, and the "Send this once" consent card that must be pressed before
// any material kept on this computer goes to a cloud engine.
//
// Dictations are read only while the person allows it, and a turn never sends them to a cloud engine: with one
// the person gets a list that stays here, or a notice. Only a pressed consent card sends its own entries once.
#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/json.hpp"
#include "library/history.hpp"
#include "tasks/reminders.hpp"

namespace assistant_history {

// One live dictation as read from the history.
struct Dictation {
  std::int64_t id = 0;             // the row's id in the history
  std::string at;                  // the row's timestamp as stored
  std::optional<std::string> app;  // trimmed; none when empty
  std::string text;                // the cleaned text, else the raw transcript; never empty
};

// One entry of material on a card: a dictation, a file or a prompt.
struct Sent {
  std::string label;
  std::optional<std::string> app;
  std::string text;
};

// What the phrase rules found in a message.
struct DictationWish {
  std::uint32_t count = 10;  // 10 or 25
  bool answer = false;       // an answer drawn from the dictations, not only the list
  bool is_explicit = false;  // the message names the person's dictations
};

struct Handled {
  std::string how;  // "history off", "history stays here", "result", "result, then a reply"
  std::optional<std::string> chat_id;
  std::int64_t message_id = 0;
};

struct Card {
  std::string text;    // the reply's words: "This would send … to …. Send this once?"
  vx::json payload;    // keys in alphabetical order
};

inline constexpr const char* kHistoryOff =
    "Reading your dictations is switched off. Switch on \"Let the Assistant read my recent dictations\" in "
    "Settings, Assistant.";
inline constexpr const char* kNeedsNewCard =
    "Sending the dictations again needs a new \"Send this once\". Ask me again.";
inline constexpr const char* kNotACard = "That is not a card that can change anything.";

// The phrase rules, on a message already normalised by the router.
std::optional<DictationWish> wish(std::string_view normalised);
// Whether the text begins with one of the phrases, byte for byte.
bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes);
// Whether one of the phrases occurs in the text as whole words.
bool has_phrase(std::string_view text, std::span<const std::string_view> phrases);
// 10 or 25.
std::uint32_t count_of(std::string_view normalised);

// The newest live dictations made in this application, at most 25; throws vx::Failure with the database's text.
std::vector<Dictation> read_recent(sqlite3* db, std::uint32_t wanted);

// "Today, 9:05 AM"; a stamp that cannot be read is given back as it is.
std::string when_words(std::string_view stamp, std::int64_t offset_minutes, std::int64_t today);
// The first 12 words, "..." after them when there were more.
std::string first_words(std::string_view text);
// The words joined by single blanks, shortened to `limit` characters at a word where one is near, "..." added.
std::string cut(std::string_view text, std::size_t limit);

vx::json entry_json(const Dictation& dictation, std::int64_t offset_minutes, std::int64_t today);
// The dictations as the model or a card gets them: 100 to 700 characters each, about 3,600 in all.
std::vector<Sent> sent_entries(const std::vector<Dictation>& dictations, std::int64_t offset_minutes,
                               std::int64_t today);
// The text the model reads in place of the person's message.
std::string material(const std::vector<Sent>& entries);
std::string based_on(std::size_t n);
assistant_tools::ReadAnswer result_card(const std::vector<Dictation>& dictations, std::size_t read, std::size_t asked,
                                        std::int64_t offset_minutes, std::int64_t today, bool cloud);
// "local", or the provider id of the chosen cloud engine.
std::string engine_name(const assistant_chat::AppBackend& backend);

// The dictation turn into the pending tool reply; throws vx::Failure with the sentence that ends it.
Handled on_request(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id, std::int64_t user_id,
                   std::int64_t reply_id, const std::string& message, const reminders::Ctx& ctx,
                   std::int64_t offset_minutes, const std::string& now, bool start_anyway);
// Answers a dictation question again into the given reply; throws vx::Failure with the sentence.
assistant_chat::MaterialStart retry(assistant_chat::Chats& chats, const assistant_store::Message& message,
                                    std::int64_t reply_id, bool start_anyway, std::int64_t offset_minutes,
                                    std::int64_t today);

// The consent card naming the provider and what would be sent; nothing is stored here.
Card send_card(const std::string& kind, const std::string& what, const std::string& provider,
               const std::vector<Sent>& entries, std::uint64_t count, const assistant_resolver::Draft& draft,
               const std::string& words, const std::string& now);
// The press of a dictation card: its own entries answered once; throws vx::Failure with the sentence.
void send_once(assistant_chat::Chats& chats, sqlite3* db, const vx::json& payload,
               const assistant_resolver::Draft& draft, std::optional<std::int64_t> offset_minutes,
               const std::string& now);

// After the history scrubbed dictations: the dictation cards that copied their words keep each entry with the
// history's own wording for a deleted dictation instead. An entry is matched by its row's id (the timestamp only
// for entries of cards written before they kept the id). The ids of the cards changed.
std::vector<std::int64_t> forget_scrubbed(sqlite3* db, const std::vector<history::ScrubbedRow>& rows,
                                          const std::string& now);

// Why a refused start of an answer did not start, when it says.
std::optional<std::string> refusal_text(const std::optional<assistant_lane::StartReply>& start);
// A refused start's own sentence, else the chat's fallback sentence.
std::string not_started_sentence(const std::optional<assistant_lane::StartReply>& start);

}  // namespace assistant_history
