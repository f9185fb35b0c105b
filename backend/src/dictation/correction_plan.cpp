/*
 * Splits both texts into words at white space, pairs the words that count as equal, and turns the
 * stretches between the pairs into edits. reconcile_split pairs from the start and stops at the
 * first difference. plan_patch finds the longest common word sequence with a table, then counts
 * what the edits cost in key presses. Positions are character indices throughout; Chars maps them
 * back to bytes for slicing.
 */
#include "dictation/correction_plan.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "common/utf8.hpp"
#include "dictation/vocabulary_casing.hpp"
#include "dictation/word_helpers.hpp"

namespace correction_plan {
namespace {

constexpr std::size_t kMaxCells = 4'000'000;
constexpr std::size_t kMaxEdits = 24;
constexpr std::size_t kMaxArrows = 4000;

// A text as characters, with the byte offset of every character (and of the end) for slicing.
struct Chars {
  std::string_view text;
  std::vector<char32_t> chars;
  std::vector<std::size_t> offsets;

  // offsets gets one entry more than chars, so slice(from, size()) works, also on an empty text.
  // The text "aé" gives offsets 0, 1, 3, and slice(1, 2) is the two bytes of é. The object keeps a
  // view, so the string must outlive it.
  explicit Chars(std::string_view t) : text(t) {
    for (std::size_t at = 0; at < t.size();) {
      offsets.push_back(at);
      chars.push_back(utf8::decode(t, at));
    }
    offsets.push_back(t.size());
  }
  std::size_t size() const { return chars.size(); }
  std::string_view slice(std::size_t from, std::size_t to) const {
    return text.substr(offsets[from], offsets[to] - offsets[from]);
  }
  bool has_line_feed(std::size_t from, std::size_t to) const {
    return std::find(chars.begin() + long(from), chars.begin() + long(to), U'\n') != chars.begin() + long(to);
  }
};

std::vector<WordSpan> spans_of(const Chars& text) {
  std::vector<WordSpan> spans;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool white = utf8::is_white_space(text.chars[i]);
    if (!white && !in_word) spans.push_back({i, i});
    if (white && in_word) spans.back().end = i;
    in_word = !white;
  }
  if (in_word) spans.back().end = text.size();
  return spans;
}

// The word without the non-alphanumeric characters at both ends, case kept.
std::string_view trimmed(std::string_view word) {
  auto [begin, end] = word_helpers::alphanumeric_span(word);
  return word.substr(begin, end - begin);
}

std::vector<std::string> glossary_words_of(const std::vector<std::string>& vocabulary) {
  std::vector<std::string> words;
  for (auto& entry : vocabulary_casing::glossary_terms(vocabulary)) words.push_back(entry.word);
  return words;
}

bool is_glossary_word(std::string_view word, const std::vector<std::string>& glossary_words) {
  return std::find(glossary_words.begin(), glossary_words.end(), word) != glossary_words.end();
}

bool unsafe_for_keys(char32_t c) {
  return c > 0xFFFF || (c >= 0x300 && c <= 0x36F) || c == 0x200D || c == 0xFE0F;
}

// Each word of both texts reduced to small numbers, so that the table's comparisons are integer tests.
struct WordKeys {
  std::vector<std::uint32_t> folded;   // ASCII-lower-cased trimmed form
  std::vector<std::uint32_t> trim;     // trimmed form as written
  std::vector<std::uint32_t> exact;    // the word itself
  std::vector<bool> vocabulary;        // trimmed form is a glossary word (final words only)
};

class Interner {
 public:
  // Equal strings get equal numbers, so both texts must go through the same interner for their
  // numbers to be comparable.
  std::uint32_t id(std::string key) {
    auto [it, fresh] = ids_.emplace(std::move(key), std::uint32_t(ids_.size()));
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
};

WordKeys keys_of(const std::vector<std::string_view>& words, Interner& interner,
                 const std::vector<std::string>& glossary_words) {
  WordKeys keys;
  for (auto word : words) {
    std::string_view core = trimmed(word);
    // The one-letter prefixes give the three forms of a word different numbers even where the
    // strings are the same.
    keys.folded.push_back(interner.id("f" + word_helpers::ascii_lower(core)));
    keys.trim.push_back(interner.id("t" + std::string(core)));
    keys.exact.push_back(interner.id("e" + std::string(word)));
    keys.vocabulary.push_back(!glossary_words.empty() && is_glossary_word(core, glossary_words));
  }
  return keys;
}

struct Anchor {
  std::size_t live, final_word;  // word indices
};

}  // namespace

std::vector<WordSpan> word_spans(std::string_view text) { return spans_of(Chars(text)); }

bool same_word_on_screen(std::string_view live_word, std::string_view final_word,
                         const std::vector<std::string>& glossary_words) {
  std::string_view live_core = trimmed(live_word), final_core = trimmed(final_word);
  if (word_helpers::ascii_lower(live_core) != word_helpers::ascii_lower(final_core)) return false;
  if (live_word == final_word) return true;
  // With iPhone in the glossary, "iphone" against "iPhone" is a change, while "iPhone" against
  // "iPhone," is not, because the trimmed forms agree.
  return !(live_core != final_core && !glossary_words.empty() && is_glossary_word(final_core, glossary_words));
}

// Compares words at equal positions, so one inserted word ends the kept part there. Live "well we
// go" and final "Well, we went" give keep 7 and skip 8; the white space after the last kept word
// belongs to the rest.
std::pair<std::size_t, std::size_t> reconcile_split(std::string_view live, std::string_view final_text,
                                                    const std::vector<std::string>& vocabulary) {
  Chars l(live), f(final_text);
  auto ls = spans_of(l), fs = spans_of(f);
  auto glossary = glossary_words_of(vocabulary);
  std::size_t keep = 0, skip = 0;
  for (std::size_t k = 0; k < std::min(ls.size(), fs.size()); ++k) {
    if (!same_word_on_screen(l.slice(ls[k].start, ls[k].end), f.slice(fs[k].start, fs[k].end), glossary)) break;
    keep = ls[k].end;
    skip = fs[k].end;
  }
  return {keep, skip};
}

std::optional<PatchPlan> plan_patch(std::string_view live, std::string_view final_text,
                                    const std::vector<std::string>& vocabulary) {
  Chars l(live), f(final_text);
  if (std::any_of(l.chars.begin(), l.chars.end(), unsafe_for_keys) ||
      std::any_of(f.chars.begin(), f.chars.end(), unsafe_for_keys))
    return std::nullopt;
  auto ls = spans_of(l), fs = spans_of(f);
  const std::size_t L = ls.size(), F = fs.size();
  if (L == 0 || F == 0 || L * F > kMaxCells) return std::nullopt;

  std::vector<std::string_view> live_words, final_words;
  for (auto s : ls) live_words.push_back(l.slice(s.start, s.end));
  for (auto s : fs) final_words.push_back(f.slice(s.start, s.end));
  auto glossary = glossary_words_of(vocabulary);
  Interner interner;
  WordKeys lk = keys_of(live_words, interner, glossary), fk = keys_of(final_words, interner, glossary);
  auto match = [&](std::size_t i, std::size_t j) {
    // The last words of both texts have to be identical: "done" against "done." is a match in
    // mid-text but an edit at the end.
    if (i == L - 1 && j == F - 1) return lk.exact[i] == fk.exact[j];
    if (lk.folded[i] != fk.folded[j]) return false;
    return lk.exact[i] == fk.exact[j] || lk.trim[i] == fk.trim[j] || !fk.vocabulary[j];
  };

  // Lengths of the common subsequence of the two suffixes, (L + 1) × (F + 1), filled from the ends.
  const std::size_t width = F + 1;
  // The cell limit holds the shorter text to 2000 words, and no common sequence is longer than
  // that, so every length fits into 16 bits. Two texts of 2000 words take about 8 MB.
  std::vector<std::uint16_t> table((L + 1) * width, 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return table[i * width + j]; };
  for (std::size_t i = L; i-- > 0;) {
    for (std::size_t j = F; j-- > 0;) {
      if (match(i, j)) {
        std::uint16_t diagonal = at(i + 1, j + 1);
        at(i, j) = diagonal == UINT16_MAX ? diagonal : std::uint16_t(diagonal + 1);
      } else {
        at(i, j) = std::max(at(i + 1, j), at(i, j + 1));
      }
    }
  }
  std::vector<Anchor> anchors;
  for (std::size_t i = 0, j = 0; i < L && j < F;) {
    if (match(i, j)) {
      anchors.push_back({i, j});
      ++i, ++j;
    } else if (at(i, j + 1) > at(i + 1, j)) {
      ++j;
    } else {
      ++i;
    }
  }

  std::vector<PatchEdit> edits;
  // Walks the stretches around the anchors, one more than there are anchors; without anchors the
  // single stretch is both whole texts.
  for (std::size_t g = 0; g <= anchors.size(); ++g) {
    const Anchor* prev = g > 0 ? &anchors[g - 1] : nullptr;
    const Anchor* next = g < anchors.size() ? &anchors[g] : nullptr;
    std::size_t live_from = prev ? ls[prev->live].end : 0, final_from = prev ? fs[prev->final_word].end : 0;
    std::size_t live_to = next ? ls[next->live].start : l.size();
    std::size_t final_to = next ? fs[next->final_word].start : f.size();
    bool line_feed = f.has_line_feed(final_from, final_to);
    // At a new line the next word joins the edit when its spelling differs, so that its capital
    // arrives too. Live "ok then go" against "ok", line feed, "Then go" replaces characters 2 to 7
    // by the line feed and "Then".
    if (line_feed && next && lk.exact[next->live] != fk.exact[next->final_word]) {
      live_to = ls[next->live].end;
      final_to = fs[next->final_word].end;
    }
    bool changes_words;
    if (!prev && next) {
      changes_words = next->live > 0 || next->final_word > 0;
    } else if (prev && next) {
      changes_words = next->live != prev->live + 1 || next->final_word != prev->final_word + 1;
    } else if (prev) {
      changes_words = prev->live != L - 1 || prev->final_word < F - 1;
    } else {
      changes_words = true;
    }
    std::string_view live_stretch = l.slice(live_from, live_to), final_stretch = f.slice(final_from, final_to);
    // When no word lies unpaired between two anchors, the stretches differ in white space alone,
    // and the screen keeps its own unless the final text has a line feed there.
    if (live_stretch != final_stretch && (changes_words || line_feed)) {
      edits.push_back({std::string(final_stretch), live_from, live_to});
    }
  }
  if (edits.size() > kMaxEdits) return std::nullopt;

  PatchPlan plan;
  plan.edits = edits;
  // Counts the key presses from the last edit to the first, so that earlier positions stay valid.
  // With 10 live characters and [4, 6) replaced by "xyz": 4 presses left, 2 deleted, 3 typed, then
  // 4 right from 7 to the new end at 11, which makes 8 arrows.
  std::size_t caret = l.size(), length = l.size();
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    std::size_t typed = utf8::length(it->text);
    plan.arrows += caret - it->end;
    plan.deleted += it->end - it->start;
    plan.typed += typed;
    length = length - (it->end - it->start) + typed;
    caret = it->start + typed;
  }
  plan.arrows += length - caret;
  if (plan.arrows > kMaxArrows) return std::nullopt;
  plan.text = apply_edits(live, edits);
  return plan;
}

std::string apply_edits(std::string_view text, const std::vector<PatchEdit>& edits) {
  Chars chars(text);
  std::string out;
  std::size_t position = 0;
  for (const auto& edit : edits) {
    // Positions past the end are clamped to it, so such an edit appends. position does not move
    // back, so no character is copied twice.
    std::size_t start = std::min(edit.start, chars.size()), end = std::min(edit.end, chars.size());
    if (start >= position) out += chars.slice(position, start);
    out += edit.text;
    position = std::max(position, end);
  }
  out += chars.slice(position, chars.size());
  return out;
}

}  // namespace correction_plan
