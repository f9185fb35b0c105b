/*
 * Shortens one chat line in two stages. compact decodes the UTF-8 text to code points, splits it
 * into words with each quoted span kept whole, and walks the words once, dropping courtesy words,
 * thanks, greetings and fillers while carrying the sentence marks of a dropped word over to the
 * kept text. Only when the joined result is still longer than the limit does shorten cut it, by
 * whole words as far as it can. Words are judged by their letter core, so punctuation around them
 * does not matter and a quoted word never matches a list. No state outlives a call.
 */
#include "assistant/engine/assistant_compact.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/utf8.hpp"

namespace assistant_compact {
namespace {

using Word = std::u32string;

constexpr std::size_t kHeadAndTailFrom = 90;
// Lower-case forms go anywhere in a sentence, forms with a capital only at its start, so a
// capitalised Dear in mid-sentence stays. Entries must be lower case, since only the word from the
// chat is folded.
constexpr std::array<std::u32string_view, 9> kCourtesy = {U"hi", U"thx", U"pls", U"hey", U"dear",
                                                          U"hello", U"please", U"kindly", U"thanks"};
// Dropped only when written without a capital. A new entry longer than kLongestListed would never
// match, because compact does not look up longer cores.
constexpr std::array<std::u32string_view, 12> kFillers = {U"um", U"uh", U"umm", U"uhh", U"erm", U"hmm",
                                                          U"very", U"quite", U"really", U"simply", U"basically",
                                                          U"literally"};
constexpr std::array<std::u32string_view, 3> kGreetingTimes = {U"morning", U"afternoon", U"evening"};
// Tried in this order after the thanks word, and more than one can match: thanks so much again
// loses all four words.
const std::vector<std::vector<std::u32string_view>> kThanksPhrases = {
    {U"so", U"much"}, {U"very", U"much"}, {U"a", U"lot"}, {U"a", U"ton"}, {U"again"}};

bool white(char32_t c) { return utf8::is_white_space(c); }
bool letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c >= 0xAA && u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}
// Counts letter numbers and other numbers, such as Roman numeral signs and fractions, besides
// decimal digits; 0xB2 is the first non-ASCII one.
bool digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  if (c < 0xB2) return false;
  auto type = u_charType(UChar32(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}
bool letter_or_digit(char32_t c) { return letter(c) || digit(c); }
bool uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE);
}
bool quote_mark(char32_t c) {
  return c == U'"' || c == U'`' || c == 0xAB || c == 0xBB || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D;
}
bool sentence_mark(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }
bool pause_mark(char32_t c) { return c == U',' || c == U';' || c == U':'; }

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) out.push_back(utf8::decode(text, at));
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) utf8::append(out, c);
  return out;
}

std::u32string ascii_lower(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out)
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  return out;
}

std::u32string_view bare_word(std::u32string_view word) {
  std::size_t start = 0, end = word.size();
  while (start < end && !letter_or_digit(word[start])) ++start;
  while (end > start && !letter_or_digit(word[end - 1])) --end;
  return word.substr(start, end - start);
}

// Where the quoted span opened at `at` closes, if it does.
std::optional<std::size_t> span_close(const std::u32string& text, std::size_t at) {
  char32_t c = text[at];
  // A single quote opens a span only at the start or after something that is no letter or digit;
  // in don't it is an apostrophe.
  auto after_boundary = [&] { return at == 0 || !letter_or_digit(text[at - 1]); };
  auto next = [&](char32_t close) -> std::optional<std::size_t> {
    std::size_t found = text.find(close, at + 1);
    if (found == std::u32string::npos) return std::nullopt;
    return found;
  };
  if (c == U'"' || c == U'`') return next(c);
  if (c == 0xAB) return next(0xBB);
  if (c == 0x201C) return next(0x201D);
  if (c == 0x2018) return after_boundary() ? next(0x2019) : std::nullopt;
  if (c == U'\'' && after_boundary()) {
    for (std::size_t j = at + 1; j < text.size(); ++j) {
      if (text[j] != U'\'') continue;
      // A closing apostrophe must not run into a letter or digit, nor follow white space, so in
      // 'it's fine' the one before the s is passed over and the last one closes.
      bool ends = j + 1 == text.size() || !letter_or_digit(text[j + 1]);
      if (ends && !white(text[j - 1])) return j;
    }
  }
  return std::nullopt;
}

// Builds words from quoted spans and single characters. A span goes in whole with its white space,
// and text touching it joins the same word; an opening mark with no close counts as an ordinary
// character. No empty word is pushed, which is why compact can read the last character of a kept
// word unchecked.
std::vector<Word> split_words(const std::u32string& text) {
  std::vector<Word> words;
  Word current;
  for (std::size_t at = 0; at < text.size();) {
    if (auto close = span_close(text, at)) {
      current.append(text, at, *close - at + 1);
      at = *close + 1;
      continue;
    }
    if (white(text[at])) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(text[at]);
    }
    ++at;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::size_t joined_length(const std::vector<Word>& words) {
  std::size_t length = 0;
  for (const auto& w : words) length += w.size();
  return words.empty() ? 0 : length + words.size() - 1;
}

std::u32string join(const std::vector<Word>& words, std::size_t from, std::size_t to) {
  std::u32string out;
  for (std::size_t i = from; i < to; ++i) {
    if (!out.empty()) out += U' ';
    out += words[i];
  }
  return out;
}

// Needs at least one word and a joined length above the limit; compact checks both first.
std::u32string shorten(const std::vector<Word>& words, std::size_t limit) {
  std::size_t total = joined_length(words);
  if (limit < kHeadAndTailFrom) {
    std::u32string out;
    for (const auto& word : words) {
      // The 3 is the ellipsis. With limit 20, buy fresh milk tomorrow keeps three words, 17
      // characters with the dots, as the fourth would make 26.
      if (limit < out.size() + (out.empty() ? 0 : 1) + word.size() + 3) break;
      if (!out.empty()) out += U' ';
      out += word;
    }
    // A first word that does not fit is cut within its letters only if it is not quoted; a quoted
    // one leaves just the ellipsis.
    if (out.empty() && !has_quote(words.front())) out = words.front().substr(0, limit > 3 ? limit - 3 : 0);
    return out + U"...";
  }
  auto marker = [](std::size_t n) { return U"[... " + decode(std::to_string(n)) + U" characters left out ...]"; };
  // Measured with the full length, which has at least as many digits as any count the marker can
  // show, so the final marker never outgrows its share.
  std::size_t marker_length = marker(total).size();
  std::size_t budget = limit > marker_length + 2 ? limit - marker_length - 2 : 0;
  // With limit 90 and a total of 300 the marker takes 33 and the two spaces 2; of the 55 left, 33
  // go to the head and 22 to the tail.
  std::size_t head_budget = budget * 3 / 5, tail_budget = budget - head_budget;
  std::size_t head_words = 0, head_cost = 0;
  while (head_words < words.size()) {
    std::size_t cost = head_cost + (head_words ? 1 : 0) + words[head_words].size();
    if (cost > head_budget) break;
    head_cost = cost;
    ++head_words;
  }
  std::size_t tail_from = words.size(), tail_cost = 0;
  while (tail_from > head_words && tail_cost + words[tail_from - 1].size() + 1 <= tail_budget) {
    tail_cost += words[tail_from - 1].size() + 1;
    --tail_from;
  }
  std::u32string head = join(words, 0, head_words), tail = join(words, tail_from, words.size());
  if (head_words == 0 && !has_quote(words.front()))
    head = words.front().substr(0, head_budget > 3 ? head_budget - 3 : 0);
  if (tail_from == words.size() && !has_quote(words.back())) {
    std::size_t keep = tail_budget > 3 ? tail_budget - 3 : 0;
    tail = words.back().substr(words.back().size() - std::min(keep, words.back().size()));
  }
  std::size_t kept = head.size() + tail.size() + 1;
  std::u32string out;
  for (const auto& part : {head, marker(total > kept ? total - kept : 0), tail}) {
    if (part.empty()) continue;
    if (!out.empty()) out += U' ';
    out += part;
  }
  return out;
}

// The word at `i` as a thanks-phrase word: no quote mark, and its trimmed form all letters.
bool phrase_word(const std::vector<Word>& words, std::size_t i, std::u32string_view wanted) {
  // An index past the end is simply no match, so compact can look ahead without checking the size.
  if (i >= words.size() || has_quote(words[i])) return false;
  auto bare = bare_word(words[i]);
  return !bare.empty() && std::all_of(bare.begin(), bare.end(), letter) && ascii_lower(bare) == wanted;
}


// The letter core of a word, as a view into it (see core_of).
std::optional<std::u32string_view> core_view(std::u32string_view word) {
  // The result points into the word, so it must not be used once the word has been moved or
  // changed.
  if (has_quote(word)) return std::nullopt;
  auto bare = bare_word(word);
  if (bare.empty() || !std::all_of(bare.begin(), bare.end(), letter)) return std::nullopt;
  return bare;
}

// The longest word of the courtesy, filler, thanks and greeting lists: a longer core is never one of them.
constexpr std::size_t kLongestListed = 9;

bool folded_is(std::u32string_view core, std::u32string_view wanted) {
  return core.size() == wanted.size() && std::equal(core.begin(), core.end(), wanted.begin(), [](char32_t c, char32_t w) {
           return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == w;
         });
}

// Whether the core, lower-cased, is one of the list's words (no copy is made).
template <std::size_t N>
bool listed_folded(const std::array<std::u32string_view, N>& list, std::u32string_view core) {
  auto lower = [](char32_t c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c < 0x80 ? c : char32_t(u_tolower(UChar32(c)));
  };
  return std::any_of(list.begin(), list.end(), [&](std::u32string_view word) {
    return word.size() == core.size() &&
           std::equal(core.begin(), core.end(), word.begin(), [&](char32_t c, char32_t w) { return lower(c) == w; });
  });
}
}  // namespace

bool has_quote(std::u32string_view word) {
  if (std::any_of(word.begin(), word.end(), [](char32_t c) { return quote_mark(c) || white(c); })) return true;
  return word.size() > 1 && word.front() == U'\'';
}

std::optional<std::u32string> core_of(std::u32string_view word) {
  auto core = core_view(word);
  if (!core) return std::nullopt;
  return std::u32string(*core);
}

std::u32string closing_marks(std::u32string_view word) {
  std::size_t start = word.size();
  while (start > 0 && sentence_mark(word[start - 1])) --start;
  return std::u32string(word.substr(start));
}

std::string compact(std::string_view text, std::size_t limit) {
  std::vector<Word> words = split_words(decode(text));
  if (words.empty()) return {};
  std::vector<Word> kept;
  bool sentence_start = true;
  // Moves a dropped word's sentence marks onto the kept text.
  auto strip = [&](const Word& dropped) {
    std::u32string marks = closing_marks(dropped);
    if (marks.empty()) return;
    // Done, thanks! becomes Done! because the comma goes and the exclamation mark moves over. A
    // kept word that already ends in a sentence mark stays as it is, and the dropped word's marks
    // are lost.
    if (!kept.empty() && !sentence_mark(kept.back().back())) {
      Word& last = kept.back();
      while (!last.empty() && pause_mark(last.back())) last.pop_back();
      last += marks;
    }
    sentence_start = true;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    Word& w = words[i];
    auto core = core_view(w);
    if (core && core->size() <= kLongestListed) {
      std::optional<std::size_t> last;
      if (folded_is(*core, U"thx") || folded_is(*core, U"thanks")) last = i;
      else if (folded_is(*core, U"thank") && i + 1 < words.size()) {
        auto next = core_view(words[i + 1]);
        if (next && folded_is(*next, U"you")) last = i + 1;
      }
      if (last) {
        std::u32string marks = closing_marks(words[*last]);
        for (const auto& phrase : kThanksPhrases) {
          // A sentence mark ends the thanks, so in thanks. So much to do the words after the full
          // stop stay.
          if (!marks.empty()) break;
          bool matches = true;
          for (std::size_t k = 0; k < phrase.size() && matches; ++k) matches = phrase_word(words, *last + 1 + k, phrase[k]);
          if (!matches) continue;
          *last += phrase.size();
          marks = closing_marks(words[*last]);
        }
        strip(words[*last]);
        i = *last;
        continue;
      }
      bool courtesy = listed_folded(kCourtesy, *core);
      bool has_upper = std::any_of(core->begin(), core->end(), uppercase);
      bool drop = has_upper ? courtesy && sentence_start : courtesy || listed_folded(kFillers, *core);
      // Tested only at a sentence start, so have a good evening keeps all its words.
      if (sentence_start && folded_is(*core, U"good") && i + 1 < words.size()) {
        auto next = core_view(words[i + 1]);
        if (next && listed_folded(kGreetingTimes, *next)) {
          strip(words[i + 1]);
          ++i;
          continue;
        }
      }
      if (drop) {
        strip(w);
        continue;
      }
    }
    // Only later words are read from here on, so the kept word can move.
    kept.push_back(std::move(words[i]));
    // A full stop inside a closing quote does not start a new sentence here, as the last character
    // is then the quote mark.
    sentence_start = sentence_mark(kept.back().back());
  }
  // With no word kept, none has been moved out of words either, so a line of mere thanks comes
  // back as it was, apart from its spacing.
  const std::vector<Word>& used = kept.empty() ? words : kept;
  if (joined_length(used) <= limit) return encode(join(used, 0, used.size()));
  return encode(shorten(used, limit));
}

}  // namespace assistant_compact
