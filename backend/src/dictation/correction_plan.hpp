#pragma once
// What has to change on screen so that live-typed text becomes the final text, touching as little as possible:
// how much of the start can stay (for a rewrite that deletes the rest), and word-level edits for a patch in the
// middle. Pure computation; every position is a character position (Unicode scalar values) in the live text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace correction_plan {

// Replace the live text's characters [start, end) by `text` (start == end inserts).
struct PatchEdit {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const PatchEdit&) const = default;
};

struct PatchPlan {
  std::vector<PatchEdit> edits;  // in text order, at most 24
  std::string text;              // the live text with every edit applied
  std::size_t arrows = 0;        // arrow presses to carry the plan out by keys
  std::size_t deleted = 0;
  std::size_t typed = 0;
};

struct WordSpan {
  std::size_t start = 0, end = 0;
  bool operator==(const WordSpan&) const = default;
};

// Maximal runs of characters that are not Unicode white space.
std::vector<WordSpan> word_spans(std::string_view text);

// A change of ASCII letter case or of the punctuation around a word alone counts as the same on screen, unless
// the final word is a vocabulary spelling (`glossary_words`: the words of the vocabulary as written).
bool same_word_on_screen(std::string_view live_word, std::string_view final_word,
                         const std::vector<std::string>& glossary_words);

// keep: characters at the start of the live text that stay; skip: the characters of the final text they stand for.
std::pair<std::size_t, std::size_t> reconcile_split(std::string_view live, std::string_view final_text,
                                                    const std::vector<std::string>& vocabulary);

// Nothing when the texts cannot be patched safely by characters (characters that a key press does not count as
// one: outside the BMP, combining marks, ZWJ, U+FE0F), are too large to compare, or the plan would take more
// than 24 edits or 4000 arrow presses.
std::optional<PatchPlan> plan_patch(std::string_view live, std::string_view final_text,
                                    const std::vector<std::string>& vocabulary);

// The text that the edits (in text order, character positions of `text`) produce.
std::string apply_edits(std::string_view text, const std::vector<PatchEdit>& edits);

}  // namespace correction_plan
