/*
 * Puts vocabulary spellings into a text and finds spoken words that nearly match a vocabulary
 * word. A `Glossary` first sorts the terms into single words and phrases and indexes both by key.
 * `apply` then walks the text word by word, trying a phrase, three words run together, two words
 * run together and finally the word alone, and keeps the punctuation at the outer edges of what it
 * replaces. The near-miss search does not use that index: it compares each spoken word with the
 * flat list from `glossary_terms` by edit distance.
 */
#include "dictation/vocabulary_casing.hpp"

#include <algorithm>
#include <unordered_map>

#include "common/utf8.hpp"
#include "dictation/word_helpers.hpp"

namespace vocabulary_casing {
namespace {

using word_helpers::bare_word;

// The term's core without surrounding punctuation, and the same core in ASCII lower case;
// non-ASCII letters keep their case in the key.
struct SingleEntry {
  std::string spelling;
  std::string key;
};

// A quick "certainly not" for key look-ups: most text words match no key, and a bit test is far cheaper than a
// hash look-up. Keys are filed under their first byte, last byte and length.
class KeyFilter {
 public:
  // An empty key has no first or last byte to file, so it is left out here and `info_of` asks the
  // map about it directly.
  void add(std::string_view key) {
    if (!key.empty()) bits_[slot(key.front(), key.back(), key.size())] = true;
  }
  // False is certain; true may be a collision, so the map must still be asked.
  bool may_hold(char first, char last, std::size_t size) const { return bits_[slot(first, last, size)]; }

 private:
  // For example, "node" gives 110 * 131 + 101 * 17 + 4 = 16131, and "nice" lands in the same slot
  // because it shares both end bytes and the length. The casts give bytes above 127 the same value
  // whether or not `char` is signed.
  static std::size_t slot(char first, char last, std::size_t size) {
    return (static_cast<unsigned char>(first) * 131u + static_cast<unsigned char>(last) * 17u + size) % kSlots;
  }
  static constexpr std::size_t kSlots = 1 << 14;
  std::vector<bool> bits_ = std::vector<bool>(kSlots);
};

// Both lists run in parallel, one item per word of the term: `keys` is what the text is matched
// against, `cores` is what gets written.
struct PhraseEntry {
  std::vector<std::string> cores;
  std::vector<std::string> keys;
};

}  // namespace

// The entries of one vocabulary, indexed by key so that each text word costs one look-up. The index lists keep
// vocabulary order (sorted order for phrases), which decides ties.
struct Glossary::Entries {
  struct KeyInfo {
    std::vector<std::size_t> singles;              // single-word entries with this key
    const std::string* multi_word_term = nullptr;  // first multi-word term whose word keys run together to it
    std::vector<std::size_t> phrases;              // phrases whose first word has this key
  };
  std::vector<SingleEntry> singles;
  std::vector<PhraseEntry> phrases;
  // `KeyInfo::multi_word_term` points into this vector, so it must not grow once the index is
  // built. It stays in vocabulary order while `phrases` gets sorted, so an index into one does not
  // fit the other.
  std::vector<std::string> multi_word_terms;
  std::unordered_map<std::string, KeyInfo> by_key;
  KeyFilter any_key;     // every key of by_key
  KeyFilter single_key;  // the keys of single-word entries, for words run together
};

namespace {

using Entries = Glossary::Entries;

// Collects and sorts the entries first and indexes them afterwards, because the index stores
// positions and pointers that later insertions or sorting would spoil.
void build_entries(const std::vector<std::string>& vocabulary, Entries& entries) {
  std::vector<std::string> joined_keys;
  for (const std::string& term : vocabulary) {
    if (!word_helpers::has_white_space(term)) {
      auto core = split_affixes(term).core;
      // The minimum length holds for single-word terms only: "API" alone makes no entry, while the
      // term "API key" still cases both of its words.
      if (utf8::length(core) < 4) continue;
      entries.singles.push_back({std::string(core), word_helpers::ascii_lower(core)});
      continue;
    }
    PhraseEntry phrase;
    std::string joined;
    for (auto word : word_helpers::split_words(term)) {
      phrase.cores.emplace_back(split_affixes(word).core);
      phrase.keys.push_back(bare_word(word));
      joined += phrase.keys.back();
    }
    // A term of white space only has no words: as a phrase it would match everywhere without moving on.
    if (phrase.keys.empty()) continue;
    entries.phrases.push_back(std::move(phrase));
    entries.multi_word_terms.push_back(term);
    joined_keys.push_back(std::move(joined));
  }
  // Longer phrases come first, so that the first match in `try_phrases` is also the longest. The
  // stable sort leaves phrases of equal length in vocabulary order.
  std::stable_sort(entries.phrases.begin(), entries.phrases.end(),
                   [](const PhraseEntry& a, const PhraseEntry& b) { return a.keys.size() > b.keys.size(); });

  // A single adds at most one key and a phrase at most two, its first word's and the joined one:
  // 10 singles and 3 phrases reserve room for 16.
  entries.by_key.reserve(entries.singles.size() + 2 * entries.phrases.size());
  for (std::size_t k = 0; k < entries.singles.size(); ++k) {
    const std::string& key = entries.singles[k].key;
    entries.by_key[key].singles.push_back(k);
    entries.single_key.add(key);
  }
  for (std::size_t p = 0; p < entries.phrases.size(); ++p) {
    entries.by_key[entries.phrases[p].keys.front()].phrases.push_back(p);
  }
  // Word keys "visual" and "studio" are filed here as "visualstudio". When two terms join to the
  // same key, the earlier one stays.
  for (std::size_t t = 0; t < joined_keys.size(); ++t) {
    auto& info = entries.by_key[joined_keys[t]];
    if (!info.multi_word_term) info.multi_word_term = &entries.multi_word_terms[t];
  }
  // Runs last, since the three loops above all add keys; a key missing from the filter would be
  // reported as unknown by `info_of`.
  for (const auto& [key, info] : entries.by_key) entries.any_key.add(key);
}

// The filter rejects most unknown words before any hashing. An empty key can be in the map,
// through a phrase whose first word has an empty key, and skips the filter because it has no end
// bytes.
const Entries::KeyInfo* info_of(const Entries& entries, const std::string& key) {
  if (key.empty() ? !entries.by_key.count(key) : !entries.any_key.may_hold(key.front(), key.back(), key.size())) {
    return nullptr;
  }
  auto found = entries.by_key.find(key);
  return found == entries.by_key.end() ? nullptr : &found->second;
}

// The earliest entry in vocabulary order; null also when the key is known only from phrases.
const SingleEntry* first_single(const Entries& entries, const std::string& key) {
  const auto* info = info_of(entries, key);
  if (!info || info->singles.empty()) return nullptr;
  return &entries.singles[info->singles.front()];
}

std::string affixed(std::string_view prefix, std::string_view middle, std::string_view suffix) {
  std::string out;
  out.reserve(prefix.size() + middle.size() + suffix.size());
  out += prefix;
  out += middle;
  out += suffix;
  return out;
}

// Tries a phrase entry at `i`; the number of words written, or zero.
std::size_t try_phrases(const Entries& entries, const Entries::KeyInfo* info, const std::vector<std::string_view>& words,
                        const std::vector<std::string>& keys, std::size_t i, std::vector<std::string>& out) {
  if (!info) return 0;
  for (std::size_t p : info->phrases) {
    const auto& phrase = entries.phrases[p];
    std::size_t n = phrase.keys.size();
    // Goes on instead of giving up, because a shorter phrase later in the list may still fit
    // before the end of the text.
    if (i + n > words.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < n && same; ++k) same = keys[i + k] == phrase.keys[k];
    if (!same) continue;
    // Each word keeps its own punctuation: with the term "New York", the words "(new york),"
    // become "(New York),".
    for (std::size_t k = 0; k < n; ++k) {
      auto parts = split_affixes(words[i + k]);
      out.push_back(affixed(parts.prefix, phrase.cores[k], parts.suffix));
    }
    return n;
  }
  return 0;
}

// Tries `count` words run together into one single-word entry; false when they are not one.
bool try_run_together(const Entries& entries, const std::vector<std::string_view>& words,
                      const std::vector<std::string>& keys, std::size_t i, std::size_t count,
                      std::vector<std::string>& out) {
  if (i + count > words.size()) return false;
  std::size_t size = 0;
  const std::string *first = nullptr, *last = nullptr;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string& key = keys[i + k];
    size += key.size();
    // Empty keys add nothing to the joined key, so its end bytes come from the first and last keys
    // that are not empty.
    if (key.empty()) continue;
    if (!first) first = &key;
    last = &key;
  }
  // Tests the joined key by its ends and total length before building it: "git" and "hub" are
  // looked up as 'g', 'b' and 6, which costs no allocation when the answer is no.
  if (!first || !entries.single_key.may_hold(first->front(), last->back(), size)) return false;
  std::string joined;
  joined.reserve(size);
  for (std::size_t k = 0; k < count; ++k) joined += keys[i + k];
  const SingleEntry* entry = first_single(entries, joined);
  if (!entry) return false;
  out.push_back(affixed(split_affixes(words[i]).prefix, entry->spelling, split_affixes(words[i + count - 1]).suffix));
  return true;
}

std::string cased_word(const Entries& entries, const Entries::KeyInfo* info, std::string_view word,
                       const std::string& key) {
  if (!info) return std::string(word);
  auto parts = split_affixes(word);
  // A word equal to a term's joined keys is split up again, as "visualstudio" into "Visual
  // Studio". Joined keys under five characters, such as "ab" from "A B", are left alone.
  if (info->multi_word_term && utf8::length(key) >= 5) {
    return affixed(parts.prefix, *info->multi_word_term, parts.suffix);
  }
  for (std::size_t index : info->singles) {
    const auto& entry = entries.singles[index];
    if (entry.spelling != parts.core) return affixed(parts.prefix, entry.spelling, parts.suffix);
  }
  return std::string(word);
}

bool is_prefix(std::string_view a, std::string_view b) { return b.substr(0, a.size()) == a; }

// `decode` moves `at` forward, so the loop has no step of its own. The byte count is an upper
// limit for the number of characters.
std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) out.push_back(utf8::decode(text, at));
  return out;
}

}  // namespace

// The parts are views into `word` and live no longer than its text. "(node.js)," splits into "(",
// "node.js" and "),".
Affixes split_affixes(std::string_view word) {
  auto [begin, end] = word_helpers::alphanumeric_span(word);
  if (begin == end) return {word, {}, {}};
  return {word.substr(0, begin), word.substr(begin, end - begin), word.substr(end)};
}

std::vector<GlossaryWord> glossary_terms(const std::vector<std::string>& vocabulary) {
  std::vector<GlossaryWord> out;
  for (const auto& term : vocabulary) {
    for (auto word : word_helpers::split_words(term)) {
      auto core = split_affixes(word).core;
      if (utf8::length(core) < 4) continue;
      std::string key = word_helpers::ascii_lower(core);
      bool seen = std::any_of(out.begin(), out.end(), [&](const GlossaryWord& g) { return g.key == key; });
      if (key.empty() || seen) continue;
      out.push_back({std::string(core), std::move(key)});
    }
  }
  return out;
}

// Builds the whole index for this one text; use a `Glossary` when several texts share a
// vocabulary.
std::string apply_glossary_casing(std::string_view text, const std::vector<std::string>& vocabulary) {
  return Glossary(vocabulary).apply(text);
}

Glossary::Glossary(const std::vector<std::string>& vocabulary) : entries_(std::make_unique<Entries>()) {
  build_entries(vocabulary, *entries_);
}

// Defined here because destroying the `unique_ptr` needs the complete `Entries` type, which the
// header only declares.
Glossary::~Glossary() = default;

std::string Glossary::apply(std::string_view text) const {
  const Entries& entries = *entries_;
  // Without entries the text goes back untouched; past this point it is rebuilt from its list of
  // words.
  if (entries.singles.empty() && entries.phrases.empty()) return std::string(text);

  auto words = word_helpers::split_words(text);
  std::vector<std::string> keys;
  keys.reserve(words.size());
  for (auto word : words) keys.push_back(bare_word(word));

  std::vector<std::string> out;
  out.reserve(words.size());
  // Each branch moves on by the number of text words it used up, so replaced words are not matched
  // a second time. Longer matches are tried before shorter ones.
  for (std::size_t i = 0; i < words.size();) {
    const Entries::KeyInfo* info = info_of(entries, keys[i]);
    if (std::size_t n = try_phrases(entries, info, words, keys, i, out)) {
      i += n;
    } else if (try_run_together(entries, words, keys, i, 3, out)) {
      i += 3;
    } else if (try_run_together(entries, words, keys, i, 2, out)) {
      i += 2;
    } else {
      out.push_back(cased_word(entries, info, words[i], keys[i]));
      i += 1;
    }
  }
  return word_helpers::join_words(out);
}

std::optional<std::pair<std::string, std::string>> glossary_near_miss(std::string_view text,
                                                                      const std::vector<std::string>& vocabulary) {
  auto glossary = glossary_terms(vocabulary);
  if (glossary.empty()) return std::nullopt;
  for (auto word : word_helpers::split_words(text)) {
    std::string key = bare_word(word);
    if (utf8::length(key) < 3) continue;
    // A word that equals one vocabulary word is not reported as a near miss of another.
    if (std::any_of(glossary.begin(), glossary.end(), [&](const GlossaryWord& g) { return g.key == key; })) continue;
    for (const auto& g : glossary) {
      // Skips pairs that differ only by an ending, such as "deploy" and "deploys".
      if (is_prefix(key, g.key) || is_prefix(g.key, key)) continue;
      // One edit is allowed for keys up to 7 characters, two for 8 to 11, three for 12 to 15.
      // "kubernets" is one edit from "kubernetes", which allows 10 / 4 = 2, so it is reported. The
      // first vocabulary word within its limit wins, even if a later one is closer.
      std::size_t allowed = std::max<std::size_t>(1, utf8::length(g.key) / 4);
      std::size_t d = edit_distance(key, g.key);
      if (d >= 1 && d <= allowed) return std::make_pair(key, g.word);
    }
  }
  return std::nullopt;
}

// Keeps two rows of the Levenshtein table: `previous[j]` is the distance between the left
// characters handled so far and the first `j` right ones. For "ab" and "b" the rows are 0 1, then
// 1 1, then 2 1, which gives 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  auto left = characters(a);
  auto right = characters(b);
  std::vector<std::size_t> previous(right.size() + 1), current(right.size() + 1);
  for (std::size_t j = 0; j <= right.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= left.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= right.size(); ++j) {
      std::size_t substitution = previous[j - 1] + (left[i - 1] == right[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    // The finished row becomes `previous`, which is why the result is read from there; with an
    // empty left side it is still the starting row, the length of the right side.
    std::swap(previous, current);
  }
  return previous[right.size()];
}

}  // namespace vocabulary_casing
