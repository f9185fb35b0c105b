#pragma once
// The person's vocabulary applied without a model: words and word groups that match a term (ignoring case and
// the punctuation around them) take the term's spelling, and spoken words that come close to a vocabulary
// word are found. The affix split, the glossary words and the edit distance are shared with the polish guards
// and the on-screen reconcile.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vocabulary_casing {

struct Affixes {
  std::string_view prefix;  // leading characters that are neither letters nor digits
  std::string_view core;    // first to last letter or digit, inner punctuation included
  std::string_view suffix;  // the trailing rest
};

// A word without any letter or digit is all prefix.
Affixes split_affixes(std::string_view word);

struct GlossaryWord {
  std::string word;  // the core as written in the vocabulary
  std::string key;   // its bare form
};

// The distinct words of all terms with a core of at least four characters; the first occurrence of a key wins.
std::vector<GlossaryWord> glossary_terms(const std::vector<std::string>& vocabulary);

// The text with vocabulary spellings applied; byte for byte the same text when no term can apply.
std::string apply_glossary_casing(std::string_view text, const std::vector<std::string>& vocabulary);

// The entries of a vocabulary, built once for many texts (the lines of one clean-up); `apply` gives exactly
// what `apply_glossary_casing` gives with the same vocabulary.
class Glossary {
 public:
  explicit Glossary(const std::vector<std::string>& vocabulary);
  ~Glossary();
  Glossary(const Glossary&) = delete;
  Glossary& operator=(const Glossary&) = delete;

  std::string apply(std::string_view text) const;

  struct Entries;  // defined in the implementation

 private:
  std::unique_ptr<Entries> entries_;
};

// The first spoken word (its key) that is close to but not the same as a vocabulary word, with that word.
std::optional<std::pair<std::string, std::string>> glossary_near_miss(std::string_view text,
                                                                      const std::vector<std::string>& vocabulary);

// Levenshtein distance over Unicode characters; case counts.
std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace vocabulary_casing
