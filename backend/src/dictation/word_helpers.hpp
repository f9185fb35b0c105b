#pragma once
// The small text functions that every word comparison of the clean-up, the polish and the delivery shares: the
// bare form of a word, line-by-line application of a text function, the first capital, and splitting at
// Unicode white space.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace word_helpers {

// The word without leading and trailing characters that are neither letters nor digits (Unicode Alphabetic or
// numeric), with its ASCII letters lower-cased; inner characters stay ("don't", "e-mail").
std::string bare_word(std::string_view word);

// The byte range [begin, end) from the first to the last letter or digit of a word; begin == end when it has
// none.
std::pair<std::size_t, std::size_t> alphanumeric_span(std::string_view word);

// The bare forms of every white-space separated word of the text, in order.
std::vector<std::string> bare_words(std::string_view text);

// The bare forms of all words of the phrase run together; empty forms add nothing.
std::string joined_bare_form(std::string_view phrase);

// The words of the text: runs of Unicode white space separate, nothing empty is produced.
std::vector<std::string_view> split_words(std::string_view text);

// Whether the text holds any Unicode white space.
bool has_white_space(std::string_view text);

// Splits at every line feed (n line feeds give n + 1 lines), applies `fn` to each line and joins the results
// with single line feeds.
template <typename Fn>
std::string per_line(std::string_view text, Fn&& fn) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += fn(line);
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// Upper-cases the first character when it is an ASCII letter a-z; anything else stays as it is.
void capitalize_first(std::string& text);

// Joins the words with single spaces.
template <typename Words>
std::string join_words(const Words& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// ASCII letters lower-cased, every other byte kept.
std::string ascii_lower(std::string_view text);

}  // namespace word_helpers
