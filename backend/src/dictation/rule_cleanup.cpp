/*
 * Cleans a transcript with fixed rules, in passes that each work on the result of the one before.
 * Text passes through filler and stutter removal, then spoken punctuation, then capitals,
 * vocabulary and snippets; code mode takes a shorter road of its own. The order is part of the
 * behaviour, because a later pass relies on words being adjacent or lines being split by an
 * earlier one.
 */
#include "dictation/rule_cleanup.hpp"

#include <algorithm>

#include "common/utf8.hpp"
#include "dictation/code_mode.hpp"
#include "dictation/punctuation_commands.hpp"
#include "dictation/vocabulary_casing.hpp"
#include "dictation/word_helpers.hpp"

namespace rule_cleanup {
namespace {

using word_helpers::bare_word;

bool is_stutter_word(std::string_view bare) {
  return std::find(STUTTER_WORDS.begin(), STUTTER_WORDS.end(), bare) != STUTTER_WORDS.end();
}

// Gives one part more than there are hyphens, empty ones included: "a--b" gives "a", "" and "b".
// The parts are views into `word`.
std::vector<std::string_view> split_at_hyphens(std::string_view word) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dash = word.find('-', start);
    parts.push_back(word.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) return parts;
    start = dash + 1;
  }
}

// "I-I-I" → "I", "the-the," → "the,"; any other word stays whole.
std::string_view without_hyphenated_stutter(std::string_view word) {
  if (word.find('-') == std::string_view::npos) return word;
  auto parts = split_at_hyphens(word);
  if (parts.size() < 2) return word;
  std::string first = bare_word(parts.front());
  // Only listed short words count, so "bye-bye" stays whole.
  if (first.empty() || !is_stutter_word(first)) return word;
  for (auto part : parts) {
    if (bare_word(part) != first) return word;
  }
  // The last part is the one that carries the punctuation after the word.
  return parts.back();
}

// Fillers go first, so that "the um the" becomes "the the" and is then collapsed as a stutter.
std::string drop_fillers_and_stutters(std::string_view line) {
  std::vector<std::string> kept;
  for (auto word : word_helpers::split_words(line)) {
    if (!is_filler(word)) kept.emplace_back(word);
  }
  return word_helpers::join_words(collapse_stutters(kept));
}

// Whether a bracket's content is a marker of the local engine: one to three words of A-Z, 0-9 and "_".
bool is_marker(std::string_view content) {
  auto trimmed = utf8::trim_white_space(content);
  // The set below has no small letters, so a bracket the speaker meant, such as "[see note]", is
  // no marker.
  if (trimmed.empty() || word_helpers::split_words(trimmed).size() > 3) return false;
  return std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_';
  });
}

}  // namespace

bool is_filler(std::string_view word) {
  static constexpr std::array<std::string_view, 7> kFillers{"um", "uh", "er", "ah", "erm", "umm", "uhh"};
  std::string bare = bare_word(word);
  return std::find(kFillers.begin(), kFillers.end(), bare) != kFillers.end();
}

std::vector<std::string> collapse_stutters(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  std::string last_bare;
  for (const auto& whole : words) {
    std::string_view word = without_hyphenated_stutter(whole);
    std::string bare = bare_word(word);
    if (!bare.empty() && !out.empty() && bare == last_bare && is_stutter_word(bare)) {
      // The later word replaces the earlier one and keeps its punctuation: "the the, end" gives
      // "the, end". A longer run shrinks the same way, one word at a time. Words outside the list
      // stay doubled, as in "that that".
      out.back() = std::string(word);
    } else {
      out.emplace_back(word);
    }
    last_bare = std::move(bare);
  }
  return out;
}

std::string strip_whisper_artifacts(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '[') {
      kept += text[at++];
      continue;
    }
    // Pairs with the first closing bracket, so brackets do not nest: in "[a [B]" the content is "a
    // [B", which is no marker and is kept whole.
    std::size_t close = text.find(']', at + 1);
    if (close == std::string_view::npos) {  // an unclosed bracket keeps the rest as it is
      kept += text.substr(at);
      break;
    }
    std::string_view content = text.substr(at + 1, close - at - 1);
    if (!is_marker(content)) {
      kept += '[';
      kept += content;
      kept += ']';
    }
    at = close + 1;
  }
  return word_helpers::join_words(word_helpers::split_words(kept));
}

std::string deterministic_cleanup(std::string_view text, const std::vector<text_snippets::Snippet>& snippets,
                                  const std::vector<std::string>& vocabulary) {
  // Fillers must be gone before commands are looked for, since a command needs its two words side
  // by side: "full um stop" becomes "full stop" and then a full stop.
  std::string spoken = word_helpers::per_line(text, drop_fillers_and_stutters);
  std::string marked = word_helpers::per_line(spoken, punctuation_commands::apply_punctuation_commands_text);
  // The vocabulary and snippet entries are the same for every line: built once here.
  const vocabulary_casing::Glossary glossary(vocabulary);
  const text_snippets::SnippetMatcher matcher(snippets);
  // Splits into lines afresh, so a line made by a spoken "new line" gets its own capital.
  return word_helpers::per_line(marked, [&](std::string_view line) {
    // "one new line two" arrives as "one\n two"; without the trim the second line would start with
    // a space.
    std::string finished(utf8::trim_white_space(line));
    word_helpers::capitalize_first(finished);
    // Snippets are matched on text that already has the vocabulary's spellings.
    return matcher.apply(glossary.apply(finished));
  });
}

// Does not go line by line: the words are joined into one run before code mode sees them. Stutters
// and spoken punctuation are not treated by this function itself.
std::string code_mode_cleanup(std::string_view text, const std::vector<text_snippets::Snippet>& snippets) {
  std::vector<std::string_view> kept;
  for (auto word : word_helpers::split_words(text)) {
    if (!is_filler(word)) kept.push_back(word);
  }
  return text_snippets::apply_text_snippets(code_mode::apply(word_helpers::join_words(kept)), snippets);
}

}  // namespace rule_cleanup
