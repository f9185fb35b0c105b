#pragma once
// The prompt of a plain chat answer and the small text decisions around it, made from the text alone: the
// system message with what the person told about themselves, the rolling summary, as many recent messages as
// fit a budget of 2,800 tokens, and a note on the time, on a writing request and on the language; automatic
// conversation titles, writing requests with their draft titles, and the instruction of a rewrite.
//
// The module is pure: it reads no store and no setting. Callers gather the inputs and count tokens with their
// own counter (the local engine's exact count when it can give one, else `estimate_tokens`).
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/engine/assistant_engine.hpp"

namespace assistant_context {

inline constexpr std::uint32_t kBudget = 2800;
inline constexpr const char* kTooLong =
    "That message is too long for the assistant. Make it shorter, or split it in two.";
inline constexpr const char* kNothingToAnswer = "There is nothing to answer yet.";
// The id of a message that is not stored yet.
inline constexpr std::int64_t kUnstored = std::numeric_limits<std::int64_t>::max();

using Counter = std::function<std::uint32_t(const std::string&)>;

// What prompts may say about the person; name, role, way of working and "about" only while `share` is true.
struct Facts {
  std::string assistant_name;  // blank: "Nelka"
  std::string how_i_work;
  std::string about;
  std::vector<std::string> app_facts;  // the conversation's remembered facts
  std::optional<std::string> person_name;
  std::optional<std::string> role;
  bool share = false;
  std::optional<std::string> provider;  // the cloud provider that writes the answers; none: this computer
};

// One message of the conversation as the prompt builders see it, oldest first.
struct Item {
  std::string role;  // "user" for the person
  std::string text;
  std::int64_t id = kUnstored;
};

struct Built {
  std::optional<std::int64_t> oldest_id;  // the oldest conversation message kept
  std::vector<assistant_engine::ChatMessage> messages;
  std::uint32_t tokens = 0;
  bool left_out = false;  // some message newer than the summary did not fit: a summary is due
  bool allow_history = false;
  bool allow_files = false;
};

struct Request {
  std::string summary;
  std::optional<std::int64_t> summary_upto;
  std::optional<std::string> closing_user;       // a rewrite instruction or gathered material
  std::optional<std::string> closing_assistant;  // the partial reply the model continues
  Facts facts;
  std::vector<Item> items;
  std::int64_t day = 0;      // days since 1970-01-01 in the person's local time
  std::uint32_t minute = 0;  // of the local day, 0 to 1439
  bool draft = false;
};

// Built, or one of the two sentences kTooLong and kNothingToAnswer.
std::variant<Built, std::string> build_styled(const Request& request, const Counter& count);

// Whether the newest message alone is past the budget, whatever else the conversation holds: a check that needs
// nothing stored, so that such a message is refused before anything is kept for it.
bool too_long_alone(const std::string& text, const Counter& count);

std::string system_message(const Facts& facts, std::int64_t day);
std::string time_note(std::int64_t day, std::uint32_t minute, bool writing, std::string_view last_user_text);
std::optional<std::string> language_note(std::string_view text);
// "Thursday 1 January 1970".
std::string date_words(std::int64_t day);

// Digits and ASCII punctuation count 1, other ASCII one per started group of three, every other character 2.
std::uint32_t estimate_tokens(std::string_view text);
// Lower-cased words: split at everything but letters, numbers and apostrophes, apostrophes trimmed off the ends.
std::vector<std::string> words_of(std::string_view text);
// The same split with the letters as written.
std::vector<std::string> words_as_written(std::string_view text);
// Whether the first three words are one of the phrases or begin with one followed by a space.
bool starts_with_any(const std::vector<std::string>& words, const std::vector<std::string_view>& phrases);

// Titles, writing requests and rewrites.
struct DraftTitle {
  std::string title;  // at most 40 characters
  std::string kind;   // "text", "email", "reply", "message", ...
};
std::string conversation_title(std::string_view text);
bool is_draft_request(std::string_view text);
DraftTitle draft_title(std::string_view text);
std::string title_case(std::string_view text);
std::string redo_instruction(const std::optional<std::string>& tone, std::string_view note);
// The sentence of a rewrite tone ("shorter", "warmer", "moreFormal"); none for any other.
std::optional<std::string> tone_sentence(std::string_view tone);

// ---- Rolling summary and memory requests ----

inline constexpr std::uint32_t kFoldWindow = 1200;
inline constexpr std::uint32_t kFoldBudget = 2400;

struct FoldRequest {
  std::vector<assistant_engine::ChatMessage> messages;  // a system message and one person message
  std::int64_t upto = 0;                                // the newest item it covers
};

// The candidates are the items above the floor (all without one). `to_fold` keeps the newest two and as many
// newer ones as fit 1,200 tokens out of the fold; `to_fold_keep` keeps the newest `keep`.
std::vector<Item> to_fold(const std::vector<Item>& items, std::optional<std::int64_t> floor, const Counter& count);
std::vector<Item> to_fold_keep(const std::vector<Item>& items, std::optional<std::int64_t> floor, std::size_t keep);
std::optional<FoldRequest> fold_request(const std::string& system, const std::string& opening,
                                        const std::string& closing, const std::vector<Item>& items,
                                        const Counter& count);
std::optional<FoldRequest> summary_request(const std::string& summary, const std::vector<Item>& items,
                                           const Counter& count);
std::optional<FoldRequest> memory_request(const std::string& summary, const std::vector<std::string>& facts,
                                          bool with_facts, const std::vector<Item>& items, const Counter& count);
vx::json summary_schema();
vx::json memory_schema(bool with_facts);
assistant_engine::ChatParams summary_params();
assistant_engine::ChatParams memory_params(bool with_facts);
std::optional<std::string> summary_from(const vx::json& answer);
std::optional<std::vector<std::string>> facts_from(const vx::json& answer);

}  // namespace assistant_context
