/*
 * Turns spoken names into categories or goals on a draft, and spoken text into a task title. For a
 * name, the result of named goes into apply_name: it carries either a match for the name the
 * person gave or the first candidate found inside the message. apply_name then stores an id,
 * leaves choices for next_step to ask about, or adds a warning. real_title stands apart from this
 * path and gives nothing when the text holds no usable title.
 */
#include <algorithm>
#include <array>

#include "assistant/drafts/assistant_resolver.hpp"
#include "common/utf8.hpp"

namespace assistant_resolver {

namespace {

// A text made only of these words, such as "a new task", is not accepted as a title by real_title.
constexpr std::array<std::string_view, 18> kFillerWords = {
    "a",    "an",   "to",   "do",   "me",     "it",     "add",    "new",    "set",
    "the",  "one",  "task", "todo", "make",   "create", "remind", "please", "reminder"};

constexpr std::size_t kTitleMost = 120;

bool is_filler(std::string_view word) {
  return std::find(kFillerWords.begin(), kFillerWords.end(), word) != kFillerWords.end();
}

// The words in order, appearing one after another in `words`.
bool runs_in(const std::vector<std::string>& part, const std::vector<std::string>& words) {
  // std::search finds an empty part at the very start, so an empty part has to be refused first.
  if (part.empty() || part.size() > words.size()) return false;
  return std::search(words.begin(), words.end(), part.begin(), part.end()) != words.end();
}

bool all_in(const std::vector<std::string>& part, const std::vector<std::string>& words) {
  return std::all_of(part.begin(), part.end(),
                     [&](const std::string& w) { return std::find(words.begin(), words.end(), w) != words.end(); });
}

// Returns a view into the given text, so the text must outlive the result.
std::string_view trim_marks(std::string_view text) {
  auto mark = [](char c) { return c == '"' || c == '\'' || c == ',' || c == '.'; };
  while (!text.empty() && mark(text.front())) text.remove_prefix(1);
  while (!text.empty() && mark(text.back())) text.remove_suffix(1);
  return utf8::trim_white_space(text);
}

}  // namespace

std::optional<Named> named(std::string_view slot_name, std::string_view message,
                           const std::optional<std::string>& title,
                           const std::vector<assistant_tools::Candidate>& candidates) {
  const std::string_view given = utf8::trim_white_space(slot_name);
  // A name that was given is final: even when nothing matches it, the message is not searched, and
  // apply_name can warn about it.
  if (!given.empty()) return Named{assistant_tools::match_name(given, candidates), std::string(given)};
  const auto message_words = assistant_tools::tokens(message);
  const auto title_words = title ? assistant_tools::tokens(*title) : std::vector<std::string>{};
  for (const auto& candidate : candidates) {
    const auto name_words = assistant_tools::tokens(candidate.second);
    // A name whose words are all in the title is skipped. In "call the bank" with the title "Call
    // the bank", the word "bank" belongs to the task and does not pick a category "Bank".
    if (name_words.empty() || all_in(name_words, title_words)) continue;
    if (runs_in(name_words, message_words)) {
      assistant_tools::Match one;
      one.kind = assistant_tools::Match::Kind::One;
      one.found = {candidate};
      return Named{std::move(one), candidate.second};
    }
  }
  return std::nullopt;
}

// No outcome leaves the draft untouched. `goal` selects which pair of slots, id and said name, is
// written.
void apply_name(const std::optional<Named>& outcome, const std::optional<std::string>& said, bool goal, Draft& draft) {
  if (!outcome) return;
  auto& id = goal ? draft.goal_id : draft.category_id;
  auto& said_slot = goal ? draft.goal_said : draft.category_said;
  const auto& match = outcome->match;
  switch (match.kind) {
    case assistant_tools::Match::Kind::One:
      id = match.found.front().first;
      said_slot = said;
      break;
    case assistant_tools::Match::Kind::Several:
      // Old choices are cleared first, because the draft has one list shared by task, goal and
      // category questions, and choices_for tells which it is.
      draft.choices.clear();
      for (const auto& [found_id, name] : match.found) draft.choices.push_back(Choice{found_id, name});
      draft.choices_for = goal ? "goal" : "category";
      said_slot = said;
      break;
    case assistant_tools::Match::Kind::None:
      // Without a said name there is nothing to quote, so no warning is added.
      if (said)
        draft.warnings.push_back(std::string("There is no ") + (goal ? "goal" : "category") + " called \"" + *said +
                                 "\", so none is set.");
      break;
  }
}

std::optional<std::string> real_title(std::string_view spoken) {
  // Kept in a named string because `text` below is a view into it.
  const std::string collapsed_text = utf8::collapse_white_space(spoken);
  const std::string_view text = trim_marks(utf8::trim_white_space(collapsed_text));
  if (text.empty()) return std::nullopt;
  const auto words = assistant_tools::tokens(text);
  // all_of is true for an empty list, so a text without any words is refused here too.
  if (std::all_of(words.begin(), words.end(), [](const std::string& w) { return is_filler(w); })) return std::nullopt;
  std::size_t at = 0;
  // decode moves `at` past the first character, which may take several bytes. Only that character
  // is changed to upper case and the rest is copied as it was.
  const char32_t first = utf8::decode(text, at);
  std::string out;
  utf8::append_upper(out, first);
  out.append(text.substr(at));
  return std::string(utf8::first_characters(out, kTitleMost));
}

}  // namespace assistant_resolver
