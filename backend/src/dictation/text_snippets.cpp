#include "dictation/text_snippets.hpp"

#include <algorithm>

#include "common/utf8.hpp"
#include "dictation/vocabulary_casing.hpp"
#include "dictation/word_helpers.hpp"

namespace text_snippets {
namespace {

struct MatchEntry {
  const Snippet* snippet;
  std::string key;
  std::size_t characters;
};

std::vector<MatchEntry> match_entries(const std::vector<Snippet>& snippets) {
  std::vector<MatchEntry> entries;
  entries.reserve(snippets.size());
  for (const auto& snippet : snippets) {
    std::string key = squeezed(snippet.trigger);
    if (key.empty()) continue;
    std::size_t characters = utf8::length(key);
    entries.push_back({&snippet, std::move(key), characters});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const MatchEntry& a, const MatchEntry& b) { return a.characters > b.characters; });
  return entries;
}

// The index of the last word of a span starting at `i` whose squeezed forms together are exactly `key`, or
// `npos`. The span grows by whole words only, so a trigger never matches part of a word. A span never starts
// at a word of punctuation only: "x = my var" keeps its "=" apart instead of gluing it to the expansion.
std::size_t span_end(const std::vector<std::string>& squeezed_words, std::size_t i, std::string_view key) {
  if (squeezed_words[i].empty()) return std::string::npos;
  std::size_t filled = 0;
  for (std::size_t j = i; j < squeezed_words.size(); ++j) {
    const std::string& piece = squeezed_words[j];
    if (piece.size() > key.size() - filled || key.compare(filled, piece.size(), piece) != 0) return std::string::npos;
    filled += piece.size();
    if (filled == key.size()) return j;
  }
  return std::string::npos;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string squeezed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = utf8::decode(text, at);
    if (utf8::is_alphanumeric(c)) utf8::append_lower(out, c);
  }
  return out;
}

std::string apply_text_snippets(std::string_view text, const std::vector<Snippet>& snippets) {
  if (text.empty() || snippets.empty()) return std::string(text);
  auto entries = match_entries(snippets);
  auto words = word_helpers::split_words(text);
  std::vector<std::string> squeezed_words;
  squeezed_words.reserve(words.size());
  for (auto word : words) squeezed_words.push_back(squeezed(word));

  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < words.size();) {
    if (i > 0) out += ' ';
    bool matched = false;
    for (const auto& entry : entries) {
      std::size_t end = span_end(squeezed_words, i, entry.key);
      if (end == std::string::npos) continue;
      std::size_t word_start = out.size();
      out += vocabulary_casing::split_affixes(words[i]).prefix;
      out += entry.snippet->expansion;
      auto suffix = vocabulary_casing::split_affixes(words[end]).suffix;
      if (!ends_with(std::string_view(out).substr(word_start), suffix)) out += suffix;
      i = end + 1;
      matched = true;
      break;
    }
    if (!matched) {
      out += words[i];
      i += 1;
    }
  }
  return out;
}

}  // namespace text_snippets
