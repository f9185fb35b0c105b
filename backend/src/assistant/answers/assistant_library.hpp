#pragma once
// Answers over the person's own material besides dictations: their saved prompts (found, picked by name, filled
// from the message and run as a writing draft) and their snippets (listed, added from chat and taken back).
//
// A prompt goes to a cloud engine only after a pressed "Send this once" card for that same provider. Every change
// of "snippets.json" here reads and writes the whole file under the one snippets lock that the Snippets page's
// save shares, so neither side's change is lost.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/json.hpp"
#include "tasks/reminders.hpp"

namespace assistant_library {

// ---- The phrase rules and the read answers ------------------------------------------------------------------

struct Wish {
  enum class Kind { FindPrompt, UsePrompt, ListSnippets, AddSnippet, AddSnippetUnparsed } kind = Kind::FindPrompt;
  std::string words;      // FindPrompt: the query; UsePrompt: the name
  std::string trigger;    // AddSnippet, as typed
  std::string expansion;  // AddSnippet, as typed
};
// `normalised` is the message after the router's normalising; `typed` as the person typed it.
std::optional<Wish> wish(std::string_view normalised, std::string_view typed);

struct Answered {
  std::string outcome;  // the reply's kind ("result" or "notice"), or the dictation answer's path
  std::optional<std::string> chat_id;
  std::int64_t reply_id = 0;
};
// Answers `recent_dictations`, `find_prompt` and `list_snippets` into the given reply; throws vx::Failure.
Answered run_read(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id, std::int64_t user_id,
                  std::int64_t reply_id, assistant_tools::Tool tool, const std::string& text, const std::string& words,
                  const reminders::Ctx& ctx, const std::string& now, bool start_anyway);

// ---- Prompts and matching them by name ------------------------------------------------------------------------

struct PromptItem {
  std::string title, summary, body;
  std::vector<std::string> tags;
  std::string category;
  std::int64_t id = 0;
  bool favourite = false;
};

struct PromptPick {
  enum class Kind { NoMatch, One, Several } kind = Kind::NoMatch;
  std::vector<PromptItem> items;  // One: the prompt; Several: 2 to 10 in ranked order
};

assistant_tools::ReadAnswer find_answer(const std::vector<PromptItem>& prompts, std::string_view query);
assistant_tools::ReadAnswer which_answer(const std::vector<PromptItem>& candidates, std::string_view said);

// The person's prompts with a body, in library order; throws vx::Failure with the store's sentence.
std::vector<PromptItem> personal_prompts(sqlite3* prompts_db);
// The query words of a text: its key words without "prompt".
std::vector<std::string> query_words(std::string_view text);
std::optional<float> score(const PromptItem& item, const std::vector<std::string>& words, bool body_counts);
std::vector<PromptItem> ranked(const std::vector<PromptItem>& items, std::string_view query, bool body_counts);
PromptPick pick(const std::vector<PromptItem>& items, std::string_view name);

std::string name_words(std::string_view text);
std::string after(std::string_view text, std::initializer_list<std::string_view> markers);
bool has_word(std::string_view text, std::string_view word);
std::string first_line(std::string_view text);
vx::json prompt_row(const PromptItem& item);

// ---- Filling a prompt's placeholders ----------------------------------------------------------------------------

std::vector<std::string> fields_of(std::string_view body);
std::string fields_note(const std::vector<std::string>& fields);
vx::json fields_schema(std::size_t n);
std::vector<std::string> fields_read(const vx::json& answer, std::size_t n, std::string_view message);
std::string fill(std::string_view body, const std::vector<std::string>& fields, const std::vector<std::string>& values);
std::string instruction(std::string_view title, std::string_view filled);

// What the field request needs of the turn that runs it.
struct FieldTurn {
  const std::vector<assistant_engine::ChatMessage>& opening;
  const std::string& chat_key;
  std::uint32_t& form_calls;
  std::function<void(std::string_view step)> report;
  bool start_anyway = false;  // the person's choice to start on a busy computer, for the answer from the prompt
};
// The values the person said for the fields, through one JSON answer of the lane; throws vx::Failure.
std::vector<std::string> request_fields(assistant_chat::Chats& chats, const FieldTurn& turn,
                                        const std::vector<std::string>& fields, std::string_view message);

// ---- Using a prompt from chat -------------------------------------------------------------------------------------

inline constexpr const char* kPromptNeedsNewCard =
    "Sending the prompt again needs a new \"Send this once\". Ask me again.";

// The turn of the job `use_prompt`: an outcome label ("notice", "which prompt", "send once card", "handed to
// draft"); throws vx::Failure with the sentence that fails the reply.
std::string use_prompt_turn(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id,
                            std::int64_t user_id, std::int64_t reply_id, const std::string& message,
                            const reminders::Ctx& ctx, const FieldTurn& field_turn);
// The press of a prompt's "Send this once" card; throws vx::Failure with the sentence.
void send_prompt_once(assistant_chat::Chats& chats, sqlite3* db, const assistant_resolver::Draft& draft,
                      std::optional<std::int64_t> offset_minutes, const std::string& now);

// ---- Snippets ---------------------------------------------------------------------------------------------------

struct SnippetItem {
  std::string trigger, expansion;
  bool operator==(const SnippetItem&) const = default;
};

inline constexpr const char* kSnippetsUnreadable = "Your snippets could not be read.";
inline constexpr const char* kSnippetTaken = "You already have a snippet for that phrase.";

// The trigger and the text of a snippet asked for in the message as typed, or nothing.
std::optional<SnippetItem> snippet_parts(std::string_view typed);
assistant_tools::ReadAnswer snippets_answer(const std::vector<SnippetItem>& snippets);

// Reading, checking and changing "snippets.json"; failures throw vx::Failure with the sentence.
std::vector<SnippetItem> read_snippets(const std::filesystem::path& path);
void write_snippets(const std::filesystem::path& path, const std::vector<SnippetItem>& snippets);
SnippetItem check_snippet(std::string_view trigger, std::string_view expansion,
                          const std::vector<SnippetItem>& existing);
void add_snippet(const std::filesystem::path& path, std::string_view trigger, std::string_view expansion);
// Whether a snippet equal to the one given was there and was removed.
bool remove_snippet(const std::filesystem::path& path, std::string_view trigger, std::string_view expansion);

// The card's side of a snippet draft (job `create_snippet`). Edits take only the trigger words (`title`) and the
// text it types (`notes`).
void edit_snippet(assistant_resolver::Draft& draft, const assistant_proposals::Edits& edits);
std::optional<std::string> snippet_problem(const assistant_chat::AppBackend& backend,
                                           const assistant_resolver::Draft& draft);
// The card's undo data {"snippet": {"trigger", "expansion"}}.
vx::json apply_snippet(const assistant_chat::AppBackend& backend, const vx::json& values);
// The same in steps, for a card that records what it will write before writing it: the undo data of the snippet
// the card's values ask for, checked on its own (the file is checked again when it is added); the add; and whether
// the file holds that snippet as adding it leaves it.
vx::json plan_snippet(const vx::json& values);
void add_planned_snippet(const assistant_chat::AppBackend& backend, const vx::json& planned);
bool snippet_in_place(const assistant_chat::AppBackend& backend, const vx::json& planned);
void undo_snippet(const assistant_chat::AppBackend& backend, const vx::json& undo);

}  // namespace assistant_library
