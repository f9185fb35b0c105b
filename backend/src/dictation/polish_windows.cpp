/*
 * Decides how much of a text the model sees and puts its answers back in place. polish_in_windows
 * goes line by line, polish_one_paragraph groups the sentences that need work with their
 * neighbours, and ask_for_window cuts a long group down to the words around the trouble. The last
 * two hand a short piece on whole, and the request callback does the sending. A piece that fails
 * stays as spoken, and the result is a failure only when no piece was polished.
 */
#include "dictation/polish_windows.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/edit_guards.hpp"
#include "dictation/vocabulary_casing.hpp"
#include "dictation/word_helpers.hpp"

namespace polish_windows {
namespace {

constexpr std::size_t kWholeParagraphWords = 40;
constexpr std::size_t kSingleWindowSentences = 2;
constexpr std::size_t kWholeWindowWords = 46;
constexpr std::size_t kWordsBeforeHotSpot = 16;
constexpr std::size_t kWordsAfterHotSpot = 12;
// A trim that would leave out 11 words or fewer is not made; from 12 on it is.
constexpr std::size_t kLeastTrimmedWords = 11;

using polish_requests::Outcome;

std::size_t word_count(const std::string& text) { return word_helpers::split_words(text).size(); }

bool ends_sentence(std::string_view word) {
  return !word.empty() && (word.back() == '.' || word.back() == '!' || word.back() == '?');
}

bool white_at(const std::string& text, std::size_t at) {
  // The end of the text counts as white, so a closing mark there ends a sentence too. Callers pass
  // the byte after an ASCII mark, which is where a character starts.
  if (at >= text.size()) return true;
  return utf8::is_white_space(utf8::decode(text, at));
}

// Sentence indexes with both ends included, unlike the word spans in ask_for_window, whose end
// lies one past the last word.
struct Window {
  std::size_t first = 0;
  std::size_t last = 0;
};

}  // namespace

std::optional<std::string> polish_work(const std::string& text, const std::vector<std::string>& vocabulary) {
  if (edit_guards::has_correction_cue(text)) return "a spoken self-correction to resolve";
  if (auto miss = vocabulary_casing::glossary_near_miss(text, vocabulary))
    return "\"" + miss->first + "\" looks like a misheard \"" + miss->second + "\"";
  return std::nullopt;
}

std::vector<std::string> split_sentences(const std::string& paragraph) {
  std::vector<std::string> sentences;
  auto keep = [&](std::size_t begin, std::size_t end) {
    auto sentence = utf8::trim_white_space(std::string_view(paragraph).substr(begin, end - begin));
    if (!sentence.empty()) sentences.emplace_back(sentence);
  };
  std::size_t begin = 0;
  for (std::size_t at = 0; at < paragraph.size(); ++at) {
    char c = paragraph[at];
    // A mark ends a sentence only before white space: "It costs 3.5 euros. Fine" gives "It costs
    // 3.5 euros." and "Fine". The rest without a mark is kept after the loop.
    if ((c == '.' || c == '!' || c == '?') && white_at(paragraph, at + 1)) {
      keep(begin, at + 1);
      begin = at + 1;
    }
  }
  if (begin < paragraph.size()) keep(begin, paragraph.size());
  return sentences;
}

Outcome polish_in_windows(const std::string& label, const std::string& text,
                          const std::vector<std::string>& vocabulary, const WindowRequest& request) {
  if (text.find('\n') == std::string::npos) return polish_one_paragraph(label, text, vocabulary, request);
  std::vector<std::string> lines;
  // Empty lines are kept as entries, so joining them again gives the same line breaks: "a\n\nb"
  // becomes "a", "" and "b".
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  bool polished_any = false;
  std::optional<Outcome> first_error;
  for (auto& line : lines) {
    std::string trimmed(utf8::trim_white_space(line));
    // Each line needs a reason of its own. One without keeps its exact text, while a polished line
    // loses its outer blanks.
    if (trimmed.empty() || !polish_work(line, vocabulary)) continue;
    Outcome outcome = polish_one_paragraph(label, trimmed, vocabulary, request);
    if (outcome.ok) {
      line = outcome.text;
      polished_any = true;
    } else if (!first_error) {
      first_error = std::move(outcome);
    }
  }
  if (!polished_any && first_error) return *first_error;
  std::string joined;
  for (std::size_t k = 0; k < lines.size(); ++k) joined += (k ? "\n" : "") + lines[k];
  return {true, joined};
}

Outcome polish_one_paragraph(const std::string& label, const std::string& paragraph,
                             const std::vector<std::string>& vocabulary, const WindowRequest& request) {
  std::size_t paragraph_words = word_count(paragraph);
  if (paragraph_words <= kWholeParagraphWords) return request(paragraph);
  std::vector<std::string> sentences = split_sentences(paragraph);
  std::vector<Window> windows;
  for (std::size_t k = 0; k < sentences.size(); ++k) {
    if (!polish_work(sentences[k], vocabulary)) continue;
    // One sentence on each side goes along as context. With ten sentences and trouble at indexes 2
    // and 5, the windows 1-3 and 4-6 touch and become 1-6; with trouble at 2 and 6, 1-3 and 5-7
    // stay apart and sentence 4 is not sent.
    Window window{k == 0 ? 0 : k - 1, std::min(k + 1, sentences.size() - 1)};
    if (!windows.empty() && window.first <= windows.back().last + 1)
      windows.back().last = std::max(windows.back().last, window.last);
    else
      windows.push_back(window);
  }
  // No window is found when the reason shows only across a sentence boundary; the paragraph is
  // then asked for as one window.
  if (windows.empty() || sentences.size() <= kSingleWindowSentences)
    return ask_for_window(label, paragraph, vocabulary, request);

  std::vector<std::string> pieces = sentences;
  bool polished_any = false;
  std::optional<Outcome> first_error;
  for (const auto& window : windows) {
    std::vector<std::string> spoken(sentences.begin() + std::ptrdiff_t(window.first),
                                    sentences.begin() + std::ptrdiff_t(window.last + 1));
    std::string text = word_helpers::join_words(spoken);
    vx::log("polish", "{}: sentences {}-{} of {} ({} of {} words) go to the model", label, window.first + 1,
            window.last + 1, sentences.size(), word_count(text), paragraph_words);
    Outcome outcome = ask_for_window(label, text, vocabulary, request);
    if (outcome.ok) {
      // The answer takes the first slot and the others are emptied, not erased, so the indexes of
      // later windows still fit. The empty slots go after the loop.
      pieces[window.first] = outcome.text;
      for (std::size_t k = window.first + 1; k <= window.last; ++k) pieces[k].clear();
      polished_any = true;
    } else {
      vx::log("polish", "{}: window kept as spoken ({})", label, outcome.cause);
      if (!first_error) first_error = std::move(outcome);
    }
  }
  if (!polished_any) return first_error.value_or(Outcome{});
  pieces.erase(std::remove(pieces.begin(), pieces.end(), std::string()), pieces.end());
  return {true, word_helpers::join_words(pieces)};
}

Outcome ask_for_window(const std::string& label, const std::string& window,
                       const std::vector<std::string>& vocabulary, const WindowRequest& request) {
  std::vector<std::string> words;
  for (auto word : word_helpers::split_words(window)) words.emplace_back(word);
  const std::size_t n = words.size();
  if (n < kWholeWindowWords) return request(window);

  // The hot spots: correction cues and words close to a vocabulary word.
  std::vector<std::string> bare;
  for (const auto& word : words) bare.push_back(word_helpers::bare_word(word));
  // One span from the first hot spot to the last, end exclusive; words between two spots stay in
  // it. Optional, because 0 is a valid start.
  std::optional<std::size_t> lo, hi;
  auto spot = [&](std::size_t start, std::size_t end) {
    lo = std::min(lo.value_or(start), start);
    hi = std::max(hi.value_or(end), end);
  };
  for (const auto& cue : edit_guards::cue_positions(bare)) spot(cue.start, cue.end());
  for (std::size_t k = 0; k < n; ++k) {
    if (vocabulary_casing::glossary_near_miss(words[k], vocabulary)) spot(k, k + 1);
  }
  // The words are tested singly here, so a near miss seen in the whole text may not show up; the
  // window then goes out untrimmed.
  if (!lo) return request(window);

  // With 100 words and a hot spot at 40 to 42, the core runs from 24 to 54: 30 words go out and 70
  // stay. The comparison keeps the unsigned subtraction from wrapping.
  std::size_t core_begin = *lo > kWordsBeforeHotSpot ? *lo - kWordsBeforeHotSpot : 0;
  std::size_t core_end = std::min(*hi + kWordsAfterHotSpot, n);
  std::size_t core_words = core_end - core_begin;
  if (n - core_words <= kLeastTrimmedWords) return request(window);

  vx::log("polish", "{}: a long window, trimmed to the {} words around what needs fixing (of {})", label, core_words,
          n);
  std::vector<std::string> core(words.begin() + std::ptrdiff_t(core_begin), words.begin() + std::ptrdiff_t(core_end));
  Outcome answer = request(word_helpers::join_words(core));
  if (!answer.ok) return answer;

  std::vector<std::string> answered;
  for (auto word : word_helpers::split_words(answer.text)) answered.emplace_back(word);
  // A mid-sentence excerpt: keep the spoken first word's case and the spoken last word's missing full stop.
  if (*lo > kWordsBeforeHotSpot && !ends_sentence(words[core_begin - 1]) && !answered.empty() &&
      word_helpers::bare_word(answered.front()) == bare[core_begin])
    answered.front() = words[core_begin];
  // The spoken word comes back only when both bare forms agree; if the model changed the last
  // word, its version stands.
  if (core_end < n && !ends_sentence(words[core_end - 1]) && !answered.empty() &&
      word_helpers::bare_word(answered.back()) == bare[core_end - 1])
    answered.back() = words[core_end - 1];

  // The words outside the core were never sent, so they come from the spoken text on both sides.
  std::vector<std::string> stitched(words.begin(), words.begin() + std::ptrdiff_t(core_begin));
  stitched.insert(stitched.end(), answered.begin(), answered.end());
  stitched.insert(stitched.end(), words.begin() + std::ptrdiff_t(core_end), words.end());
  return {true, word_helpers::join_words(stitched)};
}

}  // namespace polish_windows
