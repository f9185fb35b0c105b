// Words and names: splitting text into words, key words, the said-test, query fit, name scores and the choice
// of the best of the person's own names. Byte lengths are meant as bytes: the boundaries are part of the
// contract every assistant mode relies on.
#include <algorithm>
#include <array>

#include "assistant/router/assistant_tools.hpp"
#include "common/utf8.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks_categories.hpp"

namespace assistant_tools {
namespace {

// Words are compared whole after tokens() has lowered them and cut a plural "s", so "Tasks" is
// caught by "task". An entry here stops counting in said(), words_fit() and the key-word step of
// name_score().
constexpr std::array<std::string_view, 43> kStopWords = {
    "a",      "an",     "the",   "to",     "for",      "of",      "on",       "in",     "at",       "by",   "and",
    "or",     "my",     "me",    "i",      "it",       "is",      "this",     "that",   "with",     "about", "from",
    "up",     "please", "task",  "new",    "add",      "create",  "make",     "set",    "remind",   "reminder",
    "be",     "will",   "should", "done",  "finished", "completed", "complete", "now",  "already",  "mark", "tick"};

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// A text shorter than `start` yields a shorter substr and so compares unequal; an empty `start`
// begins everything.
bool begins(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Lower-cased letters and digits only.
std::string compact(std::string_view text) {
  std::string out;
  const std::string lower = utf8::lower(text);
  for (std::size_t at = 0; at < lower.size();) {
    // decode() moves `at` past one character, so the bytes from `from` to `at` are that whole
    // character, copied without splitting a multi-byte one.
    const std::size_t from = at;
    const char32_t c = utf8::decode(lower, at);
    if (utf8::is_alphanumeric(c)) out.append(lower, from, at - from);
  }
  return out;
}

// Every key word of `some` is found among `others`: equal, or (from `prefix_from` bytes on) the start of one.
bool all_found(const std::vector<std::string>& some, const std::vector<std::string>& others, std::size_t prefix_from) {
  // With `some` empty the loop never runs and the answer is true, so callers settle the case of no
  // key words before they ask.
  for (const std::string& word : some) {
    const bool found = std::any_of(others.begin(), others.end(), [&](const std::string& other) {
      return other == word || (word.size() >= prefix_from && begins(other, word));
    });
    if (!found) return false;
  }
  return true;
}

std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t at = 0; at < text.size();) out.push_back(utf8::decode(text, at));
  return out;
}

}  // namespace

// Anything that is not a letter or digit ends a word, so "Pay bills, today" gives "pay", "bill",
// "today". Order and duplicates are kept.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  const std::string lower = utf8::lower(text);
  auto flush = [&] {
    if (word.empty()) return;
    // Lengths are in bytes: "bus" is too short to lose its "s", "glass" is spared by the double
    // "s", and "goals" becomes "goal". Both sides of a comparison pass through here, so a stem
    // that is no real word still matches itself.
    if (word.size() >= 4 && word.back() == 's' && word[word.size() - 2] != 's') word.pop_back();
    words.push_back(std::move(word));
    word.clear();
  };
  for (std::size_t at = 0; at < lower.size();) {
    const std::size_t from = at;
    const char32_t c = utf8::decode(lower, at);
    if (utf8::is_alphanumeric(c))
      word.append(lower, from, at - from);
    else
      flush();
  }
  // The last word has no separator after it and would be lost without this call.
  flush();
  return words;
}

std::vector<std::string> key_tokens(std::string_view text) {
  std::vector<std::string> words = tokens(text);
  std::erase_if(words, [](const std::string& w) { return is_stop_word(w); });
  return words;
}

// Tests that every key word of `text` occurs in `heard`; extra words in `heard` do no harm. From 5
// bytes on a key word may be just the start of a heard one: "report" is met by "reporting", but
// "call" is not met by "calling". A text made only of stop words counts as said, even when nothing
// was heard.
bool said(std::string_view text, std::string_view heard) {
  const auto keys = key_tokens(text);
  if (keys.empty()) return true;
  const auto words = tokens(heard);
  if (words.empty()) return false;
  return all_found(keys, words, 5);
}

// The prefix limit of 0 lets a key word of any length match the start of a word, so the query
// "gro" fits "Buy groceries". The reverse does not hold: "groceries" does not fit "gro".
bool words_fit(std::string_view text, std::string_view query) {
  const auto keys = key_tokens(query);
  if (keys.empty()) return true;
  const auto words = tokens(text);
  if (words.empty()) return false;
  return all_found(keys, words, 0);
}

// Grades from 3 down to 0. "Gym-time" and "gym time" are both "gymtime" once compacted and score
// 3; "gym" against "Morning gym" scores 2 by key words; "runing" against "running" is one edit
// apart and scores 1.
std::uint8_t name_score(std::string_view spoken, std::string_view name) {
  const std::string a = compact(spoken), b = compact(name);
  if (a.empty() || b.empty()) return 0;
  if (a == b) return 3;
  const auto spoken_keys = key_tokens(spoken), name_keys = key_tokens(name);
  // Both emptiness tests are needed: all_found() is true for an empty list, so a name made only of
  // stop words, such as "New task", would otherwise score 2 against everything.
  if (!spoken_keys.empty() && !name_keys.empty() &&
      (all_found(spoken_keys, name_keys, 4) || all_found(name_keys, spoken_keys, 4)))
    return 2;
  // Below 5 bytes a single edit or a shared beginning says little: "gym" and "gum" would pass as
  // the same name.
  if (a.size() < 5) return 0;
  if (begins(b, a) || begins(a, b) || edit_distance(a, b) <= 1) return 1;
  return 0;
}

// Counts inserted, deleted and replaced characters, not bytes, so one changed accented letter
// costs 1. Only two rows of the table are held.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  const auto x = characters(a), y = characters(b);
  std::vector<std::size_t> previous(y.size() + 1), current(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
    // The row just filled becomes `previous` for the next round, which is why the result is read
    // from `previous`, also when `a` is empty and no round ran.
    std::swap(previous, current);
  }
  return previous[y.size()];
}

// Only candidates that share the top score are returned, in their given order: scores 2, 3, 2 give
// One, while 2, 0, 2 give Several. `kept` points into `candidates`, and the winners are copied out
// before returning.
Match match_name(std::string_view spoken, const std::vector<Candidate>& candidates) {
  std::vector<std::pair<std::uint8_t, const Candidate*>> kept;
  std::uint8_t best = 0;
  for (const Candidate& c : candidates) {
    const std::uint8_t score = name_score(spoken, c.second);
    if (score == 0) continue;
    kept.emplace_back(score, &c);
    best = std::max(best, score);
  }
  Match match;
  for (const auto& [score, c] : kept)
    if (score == best) match.found.push_back(*c);
  match.kind = match.found.empty() ? Match::Kind::None
               : match.found.size() == 1 ? Match::Kind::One
                                         : Match::Kind::Several;
  return match;
}

// Unlike match_name(), this does not report a tie: the first of the best candidates wins, so the
// order of the list decides.
std::optional<Candidate> filter_id(std::string_view text, const std::vector<Candidate>& candidates) {
  if (utf8::trim_white_space(text).empty()) return std::nullopt;
  Match match = match_name(text, candidates);
  if (match.found.empty()) return std::nullopt;
  return match.found.front();
}

std::vector<Candidate> goals(sqlite3* db, std::string_view today, bool with_finished) {
  const goals::GoalList list = goals::list(db, today);
  std::vector<Candidate> out;
  // These go in ahead of the finished goals, so on equal scores filter_id() picks from this group.
  for (const goals::GoalCard& card : list.goals) out.emplace_back(card.goal.id, card.goal.name);
  if (with_finished)
    for (const goals::FinishedGoal& done : list.finished) out.emplace_back(done.goal.id, done.goal.name);
  return out;
}

std::vector<Candidate> categories(sqlite3* db) {
  std::vector<Candidate> out;
  for (const tasks::Category& c : tasks::list_categories(db)) out.emplace_back(c.id, c.name);
  return out;
}

}  // namespace assistant_tools
