// The phrase rules about the person's prompts and snippets, and the read answers over them.
#include "assistant/answers/assistant_library.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "library/prompts.hpp"

namespace assistant_library {
namespace {

using assistant_history::starts_with_any;
using assistant_tools::Tool;

// The counts in the texts still give the full number; this bounds only the rows put into the
// payload.
constexpr std::size_t kPromptRows = 10;
constexpr std::size_t kSnippetRows = 20;

// Compared byte for byte with the start of the normalised message, so entries here and in the
// lists below have to be lower case.
constexpr std::string_view kAddSnippet[] = {
    "create a snippet",  "make a snippet",         "add a snippet",     "new snippet",
    "save a snippet",    "create snippet",         "add snippet",       "make snippet",
    "set up a snippet",  "save this as a snippet", "save as a snippet", "create a text snippet",
    "make me a snippet", "create a new snippet",   "add a new snippet", "make a new snippet"};
constexpr std::string_view kListSnippets[] = {
    "show my snippets",   "show me my snippets", "list my snippets", "list snippets",
    "my snippets",        "what snippets",       "which snippets",   "do i have any snippets",
    "do i have snippets", "see my snippets",     "open my snippets"};
constexpr std::string_view kFindPrompts[] = {"find my prompt",
                                             "find a prompt",
                                             "find the prompt",
                                             "find me a prompt",
                                             "find prompt",
                                             "search my prompts",
                                             "search prompts",
                                             "search for a prompt",
                                             "search my prompt",
                                             "look for my prompt",
                                             "look for a prompt",
                                             "show my prompts",
                                             "show me my prompts",
                                             "show me my saved prompts",
                                             "show my saved prompts",
                                             "list my prompts",
                                             "list my saved prompts",
                                             "do i have a prompt",
                                             "do i have any prompt",
                                             "do i have a saved prompt",
                                             "do i have any saved prompt",
                                             "which prompt",
                                             "what prompts do i have",
                                             "what saved prompts",
                                             "is there a prompt",
                                             "my prompts",
                                             "my saved prompts"};
// The first entry that fits is stripped, so the bare "use " has to stay last. Were it tried first,
// "use the prompt called weekly review" would leave "the prompt called ...", and the name would be
// cut from "the" and end up empty.
constexpr std::string_view kUsePrefixes[] = {"use my ",        "use the ",          "run my ", "run the ", "apply my ",
                                             "start with my ", "write it with my ", "try my ", "use "};

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Reads the message as typed, since the trigger and the text are stored as the person wrote them.
// A request whose two parts cannot be told apart keeps its own kind, so the caller can still tell
// it from a message that is not about snippets.
Wish add_snippet_wish(std::string_view typed) {
  if (auto parts = snippet_parts(typed)) return {Wish::Kind::AddSnippet, {}, parts->trigger, parts->expansion};
  return {Wish::Kind::AddSnippetUnparsed, {}, {}, {}};
}

Wish find_wish(std::string_view t) {
  // "find my prompt for cold emails" gives "cold emails". The blanks around each marker keep it
  // from matching inside a longer word.
  std::string q = after(t, {" for ", " about ", " on ", " with "});
  if (!q.empty()) return {Wish::Kind::FindPrompt, name_words(q), {}, {}};
  // Without such a marker, only these two openings may carry the query right behind the noun:
  // "find prompt cover letter" gives "cover letter". A bare "search my prompts" gives an empty
  // query, which lists the library.
  if (t.starts_with("find prompt") || t.starts_with("search"))
    return {Wish::Kind::FindPrompt, name_words(after(t, {"prompt ", "prompts "})), {}, {}};
  // An empty query is a valid wish: `find_answer` then lists the prompts unfiltered.
  return {Wish::Kind::FindPrompt, {}, {}, {}};
}

// Takes the name either before the noun or behind it. "use my cold email prompt" loses "use my "
// and is cut at " prompt", leaving "cold email"; "use the prompt called weekly review" has nothing
// before the noun, so the name is read after " called ".
Wish use_wish(std::string_view t) {
  std::string_view rest = t;
  for (std::string_view prefix : kUsePrefixes) {
    if (t.starts_with(prefix)) {
      rest = t.substr(prefix.size());
      break;
    }
  }
  std::string candidate;
  // The leading blank means a rest that begins with "prompt" does not match here and reaches the
  // branch for names that follow the noun.
  if (const std::size_t at = rest.find(" prompt"); at != std::string_view::npos)
    candidate = std::string(rest.substr(0, at));
  else if (rest.starts_with("prompt "))
    candidate = after(rest, {" for ", " called ", " named "});
  if (!utf8::trim_white_space(candidate).empty()) return {Wish::Kind::UsePrompt, name_words(candidate), {}, {}};
  // The name may still be empty here; `pick` answers an empty name with NoMatch, not with the
  // whole library.
  return {Wish::Kind::UsePrompt, name_words(after(t, {" called ", " named "})), {}, {}};
}

// A notice or a result stored as the finished tool reply.
Answered finish(sqlite3* db, std::int64_t reply_id, const std::optional<assistant_tools::ReadAnswer>& answer,
                const std::string& notice, const std::string& now) {
  // The notice is used only without an answer. No chat id is returned on either path, because
  // these replies are complete at once and no engine is started for them.
  if (answer) {
    assistant_store::finish_tool_reply(db, reply_id, "result", answer->text, answer->payload, now);
    return {"result", std::nullopt, reply_id};
  }
  assistant_store::finish_tool_reply(db, reply_id, "notice", notice, std::nullopt, now);
  return {"notice", std::nullopt, reply_id};
}

// Words handed over with the request win. Otherwise the phrase rules run over the message again,
// and a message they read as some other wish gives an empty query.
std::string find_query(const std::string& message, const std::string& words) {
  const std::string form = std::string(utf8::trim_white_space(words));
  if (!form.empty()) return form;
  const auto found = wish(assistant_router::normalise(message), message);
  return found && found->kind == Wish::Kind::FindPrompt ? found->words : std::string();
}

vx::json prompt_rows(const std::vector<PromptItem>& items, std::size_t most) {
  vx::json rows = vx::json::array();
  for (std::size_t i = 0; i < std::min(items.size(), most); ++i) rows.push_back(prompt_row(items[i]));
  return rows;
}

std::size_t white_space_word_count(std::string_view text) {
  const std::string joined = utf8::collapse_white_space(text);
  // Counts the blanks between the words, plus one: "my  address" collapses to "my address" and
  // gives 2. Empty text is tested first because the sum would make it 1.
  return joined.empty() ? 0 : std::count(joined.begin(), joined.end(), ' ') + 1;
}

}  // namespace

// Expects the same message in both forms: the phrase rules test the normalised one, and only the
// snippet parts are read from the typed one. The first rule that fits decides, and nothing is
// returned when none does.
std::optional<Wish> wish(std::string_view t, std::string_view typed) {
  if (starts_with_any(t, kAddSnippet)) return add_snippet_wish(typed);
  // A snippet can be asked for without the noun: "when i say my address type 12 main street". One
  // of the verbs is required, so that a plain "when i say ..." is not taken for one.
  if (has_word(t, "when i say") &&
      (has_word(t, "type") || has_word(t, "expand") || has_word(t, "insert") || has_word(t, "paste")))
    return add_snippet_wish(typed);
  if (starts_with_any(t, kListSnippets) && t.find("code snippet") == std::string_view::npos)
    return Wish{Wish::Kind::ListSnippets, {}, {}, {}};
  if (starts_with_any(t, kFindPrompts)) return find_wish(t);
  // The prefixes are everyday words, so the whole word "prompt" must occur too: "use the blue one"
  // is no wish.
  if (starts_with_any(t, kUsePrefixes) && has_word(t, "prompt")) return use_wish(t);
  return std::nullopt;
}

// Two counts are kept apart: `total` is the size of the library, `n` how many prompts fit. With 40
// prompts of which 12 fit "email", the text says 12 fit and the first 10 are shown, the payload's
// total is 40 and its items hold 10 rows.
assistant_tools::ReadAnswer find_answer(const std::vector<PromptItem>& prompts, std::string_view query) {
  const std::string q(utf8::trim_white_space(query));
  const std::size_t total = prompts.size();
  // An empty library is answered first, so that its text points to the Prompts page instead of
  // reporting a failed search.
  if (total == 0)
    return assistant_tools::result(Tool::find_prompt, "Your prompts",
                                   "You have no saved prompts yet. Add one on the Prompts page.",
                                   {{"prompts", {{"total", 0}, {"items", vx::json::array()}}}}, true, {{"word", ""}});
  // The body counts in a search, unlike in `pick`, so a prompt can be found by a word that occurs
  // only in its text.
  const std::vector<PromptItem> candidates = ranked(prompts, q, true);
  const std::size_t n = candidates.size();
  // A query can have text and still no key words, such as "prompt" alone. `ranked` then returns
  // the whole list unchanged, so `n` equals `total` and the answer is worded as a listing.
  const bool key_words = !query_words(q).empty();
  std::string heading = key_words ? "Prompts that fit" : "Your prompts", text;
  // The order of the branches matters: the last one is reached only with key words and at least
  // one fit, so its singular and plural forms need no case for zero.
  if (key_words && n == 0)
    text = fmt::format("I did not find a prompt for \"{}\". You have {}.", q,
                       counted(total, "saved prompt", "saved prompts"));
  else if (!key_words && n > kPromptRows)
    text = fmt::format("You have {} saved prompts. Showing the first {}.", n, kPromptRows);
  else if (!key_words)
    text = fmt::format("You have {}.", counted(n, "saved prompt", "saved prompts"));
  else
    text = fmt::format("{} \"{}\".{}", n == 1 ? "1 prompt fits" : fmt::format("{} prompts fit", n), q,
                       n > kPromptRows ? fmt::format(" Showing the first {}.", kPromptRows) : std::string());
  return assistant_tools::result(Tool::find_prompt, heading, text,
                                 {{"prompts", {{"total", total}, {"items", prompt_rows(candidates, kPromptRows)}}}},
                                 n == 0, {{"word", q}});
}

// Every candidate becomes a row, without a limit of its own; the list `pick` returns for several
// matches is already held to 10. The first candidate's title serves as the example, with an empty
// string standing in if the list is empty.
assistant_tools::ReadAnswer which_answer(const std::vector<PromptItem>& candidates, std::string_view said) {
  const std::string s(utf8::trim_white_space(said));
  const std::string text =
      fmt::format("{} fit \"{}\". Say the name of the one you want, for example: use my {} prompt.", candidates.size(),
                  s, candidates.empty() ? std::string() : candidates[0].title);
  return assistant_tools::result(
      Tool::use_prompt, "Which prompt?", text,
      {{"prompts", {{"total", candidates.size()}, {"items", prompt_rows(candidates, candidates.size())}}}}, false,
      {{"word", s}});
}

assistant_tools::ReadAnswer snippets_answer(const std::vector<SnippetItem>& snippets) {
  const std::size_t n = snippets.size();
  const std::string text = n == 0 ? "You have no snippets yet."
                           : n <= kSnippetRows
                               ? fmt::format("You have {}.", counted(n, "snippet", "snippets"))
                               : fmt::format("You have {} snippets. Showing the first {}.", n, kSnippetRows);
  // The rows carry only the first line of each expansion, shortened, not the full text. With 25
  // snippets the payload holds 20 rows and a total of 25.
  vx::json rows = vx::json::array();
  for (std::size_t i = 0; i < std::min(n, kSnippetRows); ++i)
    rows.push_back({{"trigger", snippets[i].trigger},
                    {"first", first_line(snippets[i].expansion)},
                    {"words", white_space_word_count(snippets[i].trigger)}});
  return assistant_tools::result(Tool::list_snippets, "Your snippets", text,
                                 {{"snippets", {{"total", n}, {"items", std::move(rows)}}}}, n == 0,
                                 vx::json::object());
}

Answered run_read(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id, std::int64_t user_id,
                  std::int64_t reply_id, Tool tool, const std::string& text, const std::string& words,
                  const reminders::Ctx& ctx, const std::string& now, bool start_anyway) {
  // Dictations run through their own turn, which writes the reply itself. It stands outside the
  // `try` below, so its failures reach the caller instead of becoming a notice.
  if (tool == Tool::recent_dictations) {
    const auto handled = assistant_history::on_request(chats, db, conversation_id, user_id, reply_id, text, ctx,
                                                       ctx.offset_min, now, start_anyway);
    return {handled.how, handled.chat_id, handled.message_id};
  }
  // Refused before anything is read or written, so the reply is left untouched for the caller to
  // deal with.
  if (tool != Tool::find_prompt && tool != Tool::list_snippets) throw vx::Failure("That is not something I can read.");
  std::optional<assistant_tools::ReadAnswer> answer;
  std::string notice;
  // A `vx::Failure` while reading leaves `answer` empty and its sentence becomes the notice, so
  // the person gets a finished reply. Other exceptions pass through.
  try {
    if (tool == Tool::find_prompt) {
      const std::string query = find_query(text, words);
      std::vector<PromptItem> prompts;
      {
        // The prompts come from a connection of their own, not from `db`, which takes the reply.
        // The inner scope ends it as soon as the items are copied out, before the matching and the
        // write.
        prompts::Connection prompts_db = prompts::open_prompts_db();
        prompts = personal_prompts(prompts_db.get());
      }
      answer = find_answer(prompts, query);
    } else {
      answer = snippets_answer(read_snippets(chats.backend().snippets_path()));
    }
  } catch (const vx::Failure& failure) {
    notice = failure.what();
  }
  // Outside the `try`, so a failure to store the reply is passed on and not answered with a second
  // write.
  return finish(db, reply_id, answer, notice, now);
}

}  // namespace assistant_library
