#include "dictation/text_snippets.hpp"

#include <algorithm>

#include "common/utf8.hpp"
#include "dictation/vocabulary_casing.hpp"
#include "dictation/word_helpers.hpp"

namespace text_snippets {
namespace {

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
  return SnippetMatcher(snippets).apply(text);
}

SnippetMatcher::SnippetMatcher(const std::vector<Snippet>& snippets) : no_snippets_(snippets.empty()) {
  entries_.reserve(snippets.size());
  for (const auto& snippet : snippets) {
    std::string key = squeezed(snippet.trigger);
    if (key.empty()) continue;  // a trigger of punctuation only never matches
    std::size_t characters = utf8::length(key);
    entries_.push_back({std::move(key), characters, snippet.expansion});
  }
  // Longest key first; among keys of equal length the snippet listed first wins.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.characters > b.characters; });
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    by_first_byte_[static_cast<unsigned char>(entries_[k].key.front())].push_back(k);
  }
}

std::string SnippetMatcher::apply(std::string_view text) const {
  if (text.empty() || no_snippets_) return std::string(text);
  auto words = word_helpers::split_words(text);
  std::vector<std::string> squeezed_words;
  squeezed_words.reserve(words.size());
  for (auto word : words) squeezed_words.push_back(squeezed(word));

  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < words.size();) {
    if (i > 0) out += ' ';
    bool matched = false;
    const auto& candidates =
        squeezed_words[i].empty() ? by_first_byte_[0] : by_first_byte_[static_cast<unsigned char>(squeezed_words[i][0])];
    for (std::size_t k : candidates) {
      const Entry& entry = entries_[k];
      std::size_t end = span_end(squeezed_words, i, entry.key);
      if (end == std::string::npos) continue;
      std::size_t word_start = out.size();
      out += vocabulary_casing::split_affixes(words[i]).prefix;
      out += entry.expansion;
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
