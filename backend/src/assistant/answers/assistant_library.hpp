#pragma once
// Answers over the person's saved prompts and snippets. Until they land, no message is taken for such a wish
// and an answer is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_tools.hpp"

namespace assistant_library {

struct Wish {
  enum class Kind { FindPrompt, UsePrompt, ListSnippets, AddSnippet } kind = Kind::FindPrompt;
  std::string words;                    // the prompt's name words
  std::optional<std::string> trigger;   // a snippet's trigger words, when found
  std::string expansion;                // a snippet's text
};
std::optional<Wish> wish(std::string_view normalised, std::string_view typed);

struct Answered {
  std::string outcome;
  std::optional<std::string> chat_id;
  std::int64_t reply_id = 0;
};
// Answers `recent_dictations`, `find_prompt` and `list_snippets` into the given reply; throws vx::Failure.
Answered run_read(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id, std::int64_t user_id,
                  std::int64_t reply_id, assistant_tools::Tool tool, const std::string& text, const std::string& words,
                  const reminders::Ctx& ctx, const std::string& now);

// The press of a "Send this once" card of a prompt: the prompt run once on the cloud engine; throws vx::Failure.
void send_prompt_once(assistant_chat::Chats& chats, sqlite3* db, const assistant_resolver::Draft& draft,
                      std::optional<std::int64_t> offset_minutes, const std::string& now);

// A snippet card's edits: only the trigger words (`title`) and the text it types (`notes`); throws vx::Failure.
void edit_snippet(assistant_resolver::Draft& draft, const assistant_proposals::Edits& edits);
// Why a new snippet cannot be added ("You already have a snippet for that phrase."); none when it can.
std::optional<std::string> snippet_problem(const assistant_chat::AppBackend& backend,
                                           const assistant_resolver::Draft& draft);
// The card's snippet added; gives the undo data {"snippet": {...}}. Throws vx::Failure with the check's sentence.
vx::json apply_snippet(const assistant_chat::AppBackend& backend, const vx::json& values);
// The snippet a card added taken out again; throws vx::Failure.
void undo_snippet(const assistant_chat::AppBackend& backend, const vx::json& undo);

}  // namespace assistant_library
