#pragma once
// Snippet expansion: a spoken trigger is replaced by its stored text. Matching compares the squeezed forms
// (letters and digits only, fully lower-cased) of whole words, so "On my way.", "on-my-way" and "onmyway"
// all match "on my way" while "on my wayward" does not; longer triggers are tried first.
#include <string>
#include <string_view>
#include <vector>

namespace text_snippets {

// One text snippet: the words the person says and the text typed in their place.
struct Snippet {
  std::string trigger;
  std::string expansion;

  bool operator==(const Snippet&) const = default;
};

// The letters and digits of the text, each in its full Unicode lower-case form; everything else removed.
std::string squeezed(std::string_view text);

// The text with every spoken trigger replaced by its expansion (the words re-joined by single spaces). An
// empty text or an empty list gives the text back byte for byte.
std::string apply_text_snippets(std::string_view text, const std::vector<Snippet>& snippets);

// The sorted match entries of a snippet list, built once for many texts (the lines of one clean-up); `apply`
// gives exactly what `apply_text_snippets` gives with the same list.
class SnippetMatcher {
 public:
  explicit SnippetMatcher(const std::vector<Snippet>& snippets);
  std::string apply(std::string_view text) const;

 private:
  struct Entry {
    std::string key;
    std::size_t characters;
    std::string expansion;
  };
  bool no_snippets_;
  std::vector<Entry> entries_;
  // Entry positions (in sorted order) by the first byte of their key: a span must start with that byte.
  std::vector<std::size_t> by_first_byte_[256];
};

}  // namespace text_snippets
