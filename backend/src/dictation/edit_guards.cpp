/*
 * Lines the speaker's words up with the model's by their longest common subsequence of bare words,
 * then builds the answer one gap at a time. A first walk over the alignment records what was
 * deleted around correction cues; a second gathers the words between two matches into a block and
 * decides which spoken words return and which inserted ones stay. The second walk relies on the
 * finished notes of the first, and the notes, result and veto count belong to a single run. The
 * length check is separate and looks at word counts and cues.
 */
#include "dictation/edit_guards.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/vocabulary_casing.hpp"
#include "dictation/word_helpers.hpp"

namespace edit_guards {
namespace {

const std::array<std::vector<std::string>, 9> kCues = {{
    {"sorry"},
    {"no", "wait"},
    {"scratch", "that"},
    {"let", "me", "rephrase"},
    {"i", "mean"},
    {"actually"},
    {"strike", "that"},
    {"make", "that"},
    {"i", "meant"},
}};

bool is_filler(const std::string& bare) {
  static const std::array<std::string_view, 7> fillers = {"um", "uh", "er", "ah", "erm", "umm", "uhh"};
  return std::find(fillers.begin(), fillers.end(), bare) != fillers.end();
}

// A quarter of the length in characters, but at least one edit: 8 letters allow 2, 3 letters allow
// 1.
std::size_t letter_tolerance(std::string_view word) { return std::max<std::size_t>(1, utf8::length(word) / 4); }

// Looser than the quarter above, and measured in bytes: half the longer word, so sizes 5 and 8
// allow 4 edits.
std::size_t closeness_tolerance(std::string_view a, std::string_view b) {
  return std::max<std::size_t>(1, std::max(a.size(), b.size()) / 2);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::vector<std::string> raw_words(std::string_view text) {
  std::vector<std::string> words;
  for (auto word : word_helpers::split_words(text)) words.emplace_back(word);
  return words;
}

// Keeps one entry per word, even when the bare form is empty, so an index means the same word in
// the raw and the bare list.
std::vector<std::string> bare_forms(const std::vector<std::string>& words) {
  std::vector<std::string> bare;
  bare.reserve(words.size());
  for (const auto& word : words) bare.push_back(word_helpers::bare_word(word));
  return bare;
}

// Signed positions, since a cue's neighbourhood may begin before the first word.
long long at(std::size_t value) { return static_cast<long long>(value); }

// The state of one edit-guard call, shared by the blocks it resolves.
class EditGuard {
 public:
  // The bare lists are built from the raw members, which works because the raw ones are declared
  // first and so initialized first.
  EditGuard(std::string_view input, std::string_view polished, const std::vector<std::string>& vocabulary)
      : in_raw_(raw_words(input)), out_raw_(raw_words(polished)), in_(bare_forms(in_raw_)), out_(bare_forms(out_raw_)) {
    cues_ = cue_positions(in_);
    acted_on_.assign(cues_.size(), false);
    for (const auto& word : vocabulary_casing::glossary_terms(vocabulary)) keys_.push_back(word.key);
    // Single-word terms are matched through the glossary keys; here terms of several words are
    // kept in bare form, to recognise one spoken word that was split.
    for (const auto& term : vocabulary) {
      if (word_helpers::has_white_space(term)) phrases_.push_back(word_helpers::join_words(word_helpers::bare_words(term)));
    }
  }

  std::string run(std::string_view label);

 private:
  // The words between two matches. Matches delimit it, so each list is a run of consecutive
  // indices and neighbours in `deleted` were spoken one after the other.
  struct Block {
    std::vector<std::size_t> deleted;   // input indices
    std::vector<std::size_t> inserted;  // output indices
    bool empty() const { return deleted.empty() && inserted.empty(); }
  };
  enum class Step { Match, Delete, Insert };

  std::uint32_t cell(std::size_t i, std::size_t j) const { return table_[i * (out_.size() + 1) + j]; }
  void fill_table();
  template <typename Visit>
  void walk(Visit&& visit) const;
  void note_deletion(std::size_t i);
  bool near_cue(std::size_t p, const Block& block) const;
  bool inside_unflagged_cue(std::size_t d) const;
  bool resolve_block(const Block& block, std::size_t anchor);

  std::vector<std::string> in_raw_, out_raw_, in_, out_;
  std::vector<CueAt> cues_;
  std::vector<bool> acted_on_;
  std::vector<std::string> keys_, phrases_;
  std::vector<std::uint32_t> table_;
  // How often each bare word was deleted around a cue. Each count is a credit that lets one
  // inserted copy stay.
  std::map<std::string, std::size_t> dropped_near_cue_;
  std::vector<std::string> result_;
  std::size_t vetoed_ = 0;
};

// Cell (i, j) holds the length of the longest common subsequence of the input from i and the
// output from j. It fills backwards because a cell reads its right, lower and diagonal neighbours;
// the extra row and column stay 0 as the end condition.
void EditGuard::fill_table() {
  const std::size_t n = in_.size(), m = out_.size();
  table_.assign((n + 1) * (m + 1), 0);
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      table_[i * (m + 1) + j] =
          in_[i] == out_[j] ? cell(i + 1, j + 1) + 1 : std::max(cell(i + 1, j), cell(i, j + 1));
    }
  }
}

// Ties prefer a deletion over an insertion; equal words are matched only where that keeps the alignment optimal.
template <typename Visit>
void EditGuard::walk(Visit&& visit) const {
  const std::size_t n = in_.size(), m = out_.size();
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    // Equal words are passed over when deleting the input word costs nothing. For "the the cat"
    // against "the cat" both cell(0, 0) and cell(1, 0) are 2, so the first "the" is deleted and
    // the second matched: of a repeated word the later one survives.
    if (i < n && j < m && in_[i] == out_[j] && cell(i + 1, j) < cell(i, j)) {
      visit(Step::Match, i, j);
      ++i, ++j;
    } else if (i < n && (j == m || cell(i + 1, j) >= cell(i, j + 1))) {
      visit(Step::Delete, i, j);
      ++i;
    } else {
      visit(Step::Insert, i, j);
      ++j;
    }
  }
}

// With a two-word cue at 20, deletions from 8 to 24 earn a credit, and those from 8 to 27 outside
// a cue mark it as acted on. Deleting words of a cue proves nothing by itself, hence the early
// return.
void EditGuard::note_deletion(std::size_t i) {
  bool around_cue = std::any_of(cues_.begin(), cues_.end(), [&](const CueAt& c) {
    return at(c.start) - 12 <= at(i) && at(i) <= at(c.end()) + 2;
  });
  if (around_cue && !in_[i].empty()) ++dropped_near_cue_[in_[i]];
  bool inside_a_cue = std::any_of(cues_.begin(), cues_.end(), [&](const CueAt& c) { return c.start <= i && i < c.end(); });
  if (inside_a_cue) return;
  for (std::size_t c = 0; c < cues_.size(); ++c) {
    if (at(cues_[c].start) - 12 <= at(i) && at(i) < at(cues_[c].end()) + 6) acted_on_[c] = true;
  }
}

bool EditGuard::near_cue(std::size_t p, const Block& block) const {
  for (const auto& c : cues_) {
    if (at(c.start) - 12 <= at(p) && at(p) <= at(c.end()) + 2) return true;
    // Further behind the cue, up to six words, a deletion counts if the block removed everything
    // from the cue's end up to it. For a cue ending at 6, word 10 needs 6 to 10 all deleted.
    if (c.end() <= p && p < c.end() + 6) {
      bool all_deleted = true;
      for (std::size_t q = c.end(); q <= p && all_deleted; ++q)
        all_deleted = std::find(block.deleted.begin(), block.deleted.end(), q) != block.deleted.end();
      if (all_deleted) return true;
    }
  }
  return false;
}

// True for a word of a cue around which nothing else was deleted: "actually" was then ordinary
// speech and has to come back.
bool EditGuard::inside_unflagged_cue(std::size_t d) const {
  for (std::size_t c = 0; c < cues_.size(); ++c) {
    if (cues_[c].start <= d && d < cues_[c].end() && !acted_on_[c]) return true;
  }
  return false;
}

// Appends the block's outcome to the result and returns whether a spoken word was put back. The
// anchor is an input index that places the block relative to the cues, needed when nothing was
// deleted.
bool EditGuard::resolve_block(const Block& block, std::size_t anchor) {
  const auto& D = block.deleted;
  const auto& I = block.inserted;
  std::vector<bool> taken(I.size(), false);
  bool put_back = false;
  auto veto = [&](std::size_t d) {
    result_.push_back(in_raw_[d]);
    ++vetoed_;
    put_back = true;
  };
  // The cue test comes first, because a cue's own words lie within its window and would otherwise
  // pass as near a cue.
  auto as_deletion = [&](std::size_t d) {
    if (inside_unflagged_cue(d)) return veto(d);
    if (near_cue(d, block) || is_filler(in_[d])) return;
    veto(d);
  };
  auto is_key = [&](const std::string& bare) { return std::find(keys_.begin(), keys_.end(), bare) != keys_.end(); };
  auto accept = [&](std::size_t u) {
    result_.push_back(out_raw_[I[u]]);
    taken[u] = true;
  };

  // Several spoken words the model merged into one glossary word: two or three deleted words from k.
  auto merge_into_glossary_word = [&](std::size_t k) -> std::size_t {
    if (D.size() - k < 2) return 0;
    for (std::size_t u = 0; u < I.size(); ++u) {
      const std::string& key = out_[I[u]];
      if (taken[u] || !is_key(key)) continue;
      // Spoken "post gress" joins to "postgress", one edit from a key "postgres" that allows 2, so
      // both words are replaced by the model's one. A third word is tried when two do not fit.
      std::string joined = in_[D[k]] + in_[D[k + 1]];
      std::size_t tolerance = letter_tolerance(key);
      std::size_t used = 0;
      if (vocabulary_casing::edit_distance(joined, key) <= tolerance) {
        used = 2;
      } else if (D.size() - k >= 3) {
        joined += in_[D[k + 2]];
        if (vocabulary_casing::edit_distance(joined, key) <= tolerance) used = 3;
      }
      if (used) {
        accept(u);
        return used;
      }
    }
    return 0;
  };
  // One spoken word the model split into a vocabulary phrase of two or three words.
  auto split_into_phrase = [&](std::size_t d) {
    for (std::size_t u = 0; u < I.size(); ++u) {
      if (taken[u]) continue;
      // Counts the free inserted words from u, at most three; the loop below then tries two words
      // before three.
      std::size_t run = 1;
      while (run < 3 && u + run < I.size() && !taken[u + run]) ++run;
      for (std::size_t length = 2; length <= run; ++length) {
        std::vector<std::string> words;
        for (std::size_t q = u; q < u + length; ++q) words.push_back(out_[I[q]]);
        if (std::find(phrases_.begin(), phrases_.end(), word_helpers::join_words(words)) == phrases_.end()) continue;
        std::string together;
        for (const auto& word : words) together += word;
        // The phrase is compared without spaces: "next js" becomes "nextjs" and equals the spoken
        // "nextjs".
        if (vocabulary_casing::edit_distance(together, in_[d]) > letter_tolerance(in_[d])) continue;
        for (std::size_t q = u; q < u + length; ++q) accept(q);
        return true;
      }
    }
    return false;
  };
  // A spoken word the model respelled as a glossary word close to it.
  auto close_glossary_word = [&](std::size_t d) {
    for (std::size_t u = 0; u < I.size(); ++u) {
      const std::string& key = out_[I[u]];
      if (taken[u] || !is_key(key)) continue;
      const std::string& spoken = in_[d];
      // Words that differ by an ending, such as "reacts" and "react", are not taken as a
      // respelling, although their distance would allow it. An empty bare form is skipped here
      // too.
      if (starts_with(spoken, key) || starts_with(key, spoken)) continue;
      if (vocabulary_casing::edit_distance(spoken, key) > closeness_tolerance(spoken, key)) continue;
      accept(u);
      return true;
    }
    return false;
  };

  if (!I.empty()) {
    for (std::size_t k = 0; k < D.size();) {
      // Merging goes first: matching one word alone would use up the inserted word and leave its
      // neighbour to be judged as a plain deletion.
      if (std::size_t used = merge_into_glossary_word(k)) {
        k += used;
      } else {
        if (!split_into_phrase(D[k]) && !close_glossary_word(D[k])) as_deletion(D[k]);
        ++k;
      }
    }
  } else {
    for (std::size_t d : D) as_deletion(d);
  }

  // Inserted words left over: only a word the model moved from around a correction it resolved may stay.
  bool anchor_near_cue = near_cue(anchor, block);
  for (std::size_t u = 0; u < I.size(); ++u) {
    if (taken[u] || !anchor_near_cue) continue;
    auto found = dropped_near_cue_.find(out_[I[u]]);
    if (found == dropped_near_cue_.end() || found->second == 0) continue;
    // Spending the credit stops a word dropped once from returning twice.
    --found->second;
    accept(u);
  }
  vetoed_ += std::size_t(std::count(taken.begin(), taken.end(), false));
  return put_back;
}

std::string EditGuard::run(std::string_view label) {
  fill_table();
  // This pass must finish first, since a deletion behind a cue can decide whether the cue's own
  // words, met earlier, may go.
  walk([&](Step step, std::size_t i, std::size_t) {
    if (step == Step::Delete) note_deletion(i);
  });
  Block block;
  walk([&](Step step, std::size_t i, std::size_t j) {
    if (step == Step::Delete) return block.deleted.push_back(i);
    if (step == Step::Insert) return block.inserted.push_back(j);
    // A match with no open block takes the model's form, which is how changes of case and
    // punctuation get through.
    if (block.empty()) return result_.push_back(out_raw_[j]);
    bool put_back = resolve_block(block, block.deleted.empty() ? i : block.deleted.front());
    // After a put-back the next word keeps the speaker's form too. "well we go" polished to "We
    // go" gives "well we go", not "well We go".
    result_.push_back(put_back ? in_raw_[i] : out_raw_[j]);
    block = {};
  });
  // Differences after the last match have no match to close them. With no input words the anchor
  // is 0, no cue exists and the inserted words are dropped.
  if (!block.empty()) {
    std::size_t last = in_.empty() ? 0 : in_.size() - 1;
    resolve_block(block, block.deleted.empty() ? last : block.deleted.front());
  }
  if (vetoed_ > 0)
    vx::log("polish-guard", "{}: vetoed {} change(s) the model was not asked for; kept the speaker's words there", label,
            vetoed_);
  return word_helpers::join_words(result_);
}

}  // namespace

std::vector<CueAt> cue_positions(const std::vector<std::string>& words) {
  std::vector<CueAt> found;
  for (std::size_t k = 0; k < words.size(); ++k) {
    for (const auto& cue : kCues) {
      // Keeps the comparison below from reading past the end of the list.
      if (k + cue.size() > words.size()) continue;
      if (std::equal(cue.begin(), cue.end(), words.begin() + std::ptrdiff_t(k))) found.push_back({k, cue.size()});
    }
  }
  return found;
}

bool has_correction_cue(std::string_view text) { return !cue_positions(word_helpers::bare_words(text)).empty(); }

std::optional<std::string> polish_output_guard(std::string_view label, std::string_view input,
                                               std::string_view polished) {
  std::size_t in = word_helpers::split_words(input).size();
  std::size_t out = word_helpers::split_words(polished).size();
  // No words in means no ratio to compute, so the division is avoided and nothing is rejected.
  if (in == 0) return std::nullopt;
  float ratio = float(out) / float(in);
  bool cue = has_correction_cue(input);
  // Ten words in and five out is 0.5: rejected, unless a cue lowers the floor to 0.1. Below four
  // words there is no floor, but the ceiling holds: three in and four out is 1.33 and rejected.
  float floor = in < 4 ? 0.0f : (cue ? 0.1f : 0.6f);
  if (ratio <= 1.3f && ratio >= floor) return std::nullopt;
  return fmt::format("{} polish rejected: {} words in, {} out (ratio {:.2f}, floor {:.2f}{}) \u2014 outside the safe band",
                     label, in, out, ratio, floor, cue ? ", correction cue present" : "");
}

std::string polish_edit_guard(std::string_view label, std::string_view input, std::string_view polished,
                              const std::vector<std::string>& vocabulary) {
  return EditGuard(input, polished, vocabulary).run(label);
}

}  // namespace edit_guards
