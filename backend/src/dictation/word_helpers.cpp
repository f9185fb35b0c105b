/*
 * Reduces words to a form that can be compared, working on UTF-8 bytes. Text is split at white
 * space, each word is trimmed to its alphanumeric span and then lower-cased. `split_words` returns
 * views into its argument, so the text must outlive them.
 */
#include "dictation/word_helpers.hpp"

#include "common/utf8.hpp"

namespace word_helpers {

std::pair<std::size_t, std::size_t> alphanumeric_span(std::string_view word) {
  std::size_t begin = word.size(), end = 0;
  for (std::size_t at = 0; at < word.size();) {
    std::size_t start = at;
    if (utf8::is_alphanumeric(utf8::decode(word, at))) {
      if (begin == word.size()) begin = start;
      // `decode` has already advanced `at`, so `end` lies after the whole character, even a
      // multi-byte one. For "(Don't)," the span is 1 to 6.
      end = at;
    }
  }
  if (begin >= end) return {word.size(), word.size()};
  return {begin, end};
}

std::string bare_word(std::string_view word) {
  auto [begin, end] = alphanumeric_span(word);
  if (begin == end) return {};
  return ascii_lower(word.substr(begin, end - begin));
}

std::vector<std::string> bare_words(std::string_view text) {
  std::vector<std::string> out;
  // A word without letters or digits still adds an empty entry, so indices match those of
  // `split_words`: "- a" gives "" and "a".
  for (auto word : split_words(text)) out.push_back(bare_word(word));
  return out;
}

std::string joined_bare_form(std::string_view phrase) {
  std::string out;
  for (auto word : split_words(phrase)) out += bare_word(word);
  return out;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    bool white = utf8::is_white_space(utf8::decode(text, at));
    if (white && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (!white && word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

bool has_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (utf8::is_white_space(utf8::decode(text, at))) return true;
  }
  return false;
}

void capitalize_first(std::string& text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte UTF-8 characters lie outside A-Z, so they pass through unchanged and "É"
    // stays a capital.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace word_helpers
