// Matching the person's saved prompts against the words they used, and the short forms of a prompt on cards.
#include <algorithm>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/answers/assistant_library.hpp"
#include "common/utf8.hpp"
#include "library/prompts.hpp"

namespace assistant_library {
namespace {

// The limit applies before prompts without a body are dropped, so fewer items than this may come
// back even from a larger library.
constexpr std::uint32_t kMostPrompts = 500;
constexpr std::size_t kMostOffered = 10;
// Measured in the points of `score`: a title hit against a summary hit is 4 to 2 and just enough,
// but if the second is a favourite it is 4 to 2.5 and the person is asked.
constexpr float kClearLead = 2.0f;

std::vector<std::string> white_space_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    // `decode` moves `at` past the character, so `start` is needed to copy its original bytes.
    if (utf8::is_white_space(utf8::decode(text, at))) {
      if (!word.empty()) words.push_back(std::move(word));
      // Also brings the moved-from string back to a known empty state before the next word.
      word.clear();
    } else {
      word.append(text.substr(start, at - start));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A short query word must be the word; a longer one may begin it.
bool matches(const std::string& query_word, std::string_view word) {
  // "art" does not fit "article", but "mail" fits "mailing". The length is in bytes, so a
  // two-letter word in a non-Latin script can already count as long.
  return query_word.size() <= 3 ? word == query_word : word.starts_with(query_word);
}

// Whether one of the words of the text, as `assistant_tools::tokens` splits them, matches the query word. The
// words are made one at a time and the walk stops at the first match: scoring hundreds of prompt bodies for every
// message must not build every body's word list.
bool has_matching_word(std::string_view text, const std::string& query_word) {
  std::string word, lowered;
  const auto ends_word = [&] {
    // Drops a plural "s" so that "emails" is compared as "email"; "class" keeps its double s and
    // "bus" is too short. The length test also keeps the index of the second to last byte in
    // range.
    if (word.size() >= 4 && word.back() == 's' && word[word.size() - 2] != 's') word.pop_back();
    const bool found = !word.empty() && matches(query_word, word);
    word.clear();
    return found;
  };
  for (std::size_t at = 0; at < text.size();) {
    // Lowers ASCII letters by hand. Any other ASCII character that is not a digit ends the word,
    // and `ends_word` also empties it for the next one.
    if (const unsigned char b = static_cast<unsigned char>(text[at]); b < 0x80) {  // most text: no decoding
      ++at;
      if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
        word += char(b);
      else if (b >= 'A' && b <= 'Z')
        word += char(b - 'A' + 'a');
      else if (ends_word())
        return true;
      continue;
    }
    lowered.clear();
    utf8::append_lower(lowered, utf8::decode(text, at));
    // Lowering one character can give several, so the result is walked again and each part either
    // extends the word or ends it.
    for (std::size_t k = 0; k < lowered.size();) {
      const std::size_t from = k;
      if (utf8::is_alphanumeric(utf8::decode(lowered, k)))
        word.append(lowered, from, k - from);
      else if (ends_word())
        return true;
    }
  }
  // The last word has no separator behind it and is tested here.
  return ends_word();
}

struct Scored {
  PromptItem item;
  float points = 0;
};

std::vector<Scored> scored(const std::vector<PromptItem>& items, const std::vector<std::string>& words,
                           bool body_counts) {
  std::vector<Scored> kept;
  for (const auto& item : items)
    if (const auto s = score(item, words, body_counts)) kept.push_back({item, *s});
  // Stable, so prompts with equal points stay in library order and the same query gives the same
  // list.
  std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.points > b.points; });
  return kept;
}

}  // namespace

std::vector<PromptItem> personal_prompts(sqlite3* prompts_db) {
  prompts::Query query;
  query.scope = "personal";
  query.limit = kMostPrompts;
  std::vector<PromptItem> items;
  for (auto& p : prompts::search_page(prompts_db, query).rows) {
    if (utf8::trim_white_space(p.body).empty()) continue;
    items.push_back({std::move(p.title), std::move(p.summary), std::move(p.body), std::move(p.tags),
                     std::move(p.category), p.id, p.favourite});
  }
  return items;
}

std::vector<std::string> query_words(std::string_view text) {
  std::vector<std::string> words = assistant_tools::key_tokens(text);
  std::erase(words, "prompt");
  return words;
}

// Every query word must be found somewhere, or the prompt is dropped. Each word earns the weight
// of the first group that holds it: for "cold email", a title with "cold" and a tag "email" give 4
// + 3 = 7, or 7.5 for a favourite. The half point settles ties but cannot outweigh a better group,
// since the weights are whole numbers.
std::optional<float> score(const PromptItem& item, const std::vector<std::string>& words, bool body_counts) {
  // Named locals because `groups` only holds views; temporaries would be gone before the search.
  const std::string tags = joined(item.tags), summary = item.summary + " " + item.category;
  const std::string_view groups[] = {item.title, tags, summary, item.body};
  // In the order of `groups`, highest first: the search stops at the first hit, so this order
  // makes it the best one.
  constexpr float kWeights[] = {4, 3, 2, 1};
  const std::size_t searched = body_counts ? 4 : 3;
  float total = item.favourite ? 0.5f : 0.0f;
  for (const auto& word : words) {
    std::size_t group = 0;
    while (group < searched && !has_matching_word(groups[group], word)) ++group;
    if (group == searched) return std::nullopt;
    total += kWeights[group];
  }
  return total;
}

std::vector<PromptItem> ranked(const std::vector<PromptItem>& items, std::string_view query, bool body_counts) {
  const std::vector<std::string> words = query_words(query);
  // No key words means no filter, so everything comes back in library order.
  if (words.empty()) return items;
  std::vector<PromptItem> out;
  for (auto& s : scored(items, words, body_counts)) out.push_back(std::move(s.item));
  return out;
}

// Stricter than a search: the body is not considered, and a name without key words picks nothing.
PromptPick pick(const std::vector<PromptItem>& items, std::string_view name) {
  std::vector<std::string> words = query_words(name);
  if (words.empty()) return {};
  const std::vector<Scored> candidates = scored(items, words, false);
  if (candidates.empty()) return {};
  // Both word lists are sorted so that order does not matter: "email cold" equals the title "Cold
  // Email".
  std::sort(words.begin(), words.end());
  for (const auto& c : candidates) {
    std::vector<std::string> title = assistant_tools::key_tokens(c.item.title);
    std::sort(title.begin(), title.end());
    // A full title wins whatever the points. For "invoice", the titles "Invoice" and "Invoice
    // reminder" both score 4, and only this test tells them apart.
    if (title == words) return {PromptPick::Kind::One, {c.item}};
  }
  // The size is tested first, so the second candidate exists when the lead is computed.
  if (candidates.size() == 1 || candidates[0].points - candidates[1].points >= kClearLead)
    return {PromptPick::Kind::One, {candidates[0].item}};
  PromptPick several{PromptPick::Kind::Several, {}};
  for (std::size_t i = 0; i < std::min(candidates.size(), kMostOffered); ++i)
    several.items.push_back(candidates[i].item);
  return several;
}

// "my saved cold email prompt" becomes "cold email". The comparison is exact, so the text should
// already be in lower case; a name made only of these words becomes empty.
std::string name_words(std::string_view text) {
  constexpr std::string_view kLeftOut[] = {"my", "the", "a", "an", "prompt", "prompts", "saved", "please"};
  std::vector<std::string> kept;
  for (auto& w : white_space_words(text))
    if (std::find(std::begin(kLeftOut), std::end(kLeftOut), w) == std::end(kLeftOut)) kept.push_back(std::move(w));
  return joined(kept);
}

std::string after(std::string_view text, std::initializer_list<std::string_view> markers) {
  std::optional<std::size_t> cut;
  for (std::string_view marker : markers) {
    const std::size_t found = text.find(marker);
    if (found == std::string_view::npos) continue;
    if (!cut || found < *cut) cut = found + marker.size();
  }
  if (!cut) return {};
  // The result is empty both when no marker occurs and when nothing follows it; callers treat the
  // two alike.
  return std::string(utf8::trim_white_space(text.substr(*cut)));
}

bool has_word(std::string_view text, std::string_view word) {
  // The padding lets a word at either end match. Only blanks separate words, so "prompt," is not
  // found and the text should be normalised first. `word` may be a phrase such as "when i say".
  const std::string padded = " " + std::string(text) + " ";
  return padded.find(" " + std::string(word) + " ") != std::string::npos;
}

std::string first_line(std::string_view text) {
  std::size_t at = 0;
  while (at <= text.size()) {
    // Without a further line break `end` is the text's size, and the step to `end + 1` then ends
    // the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank lines are skipped: "\n  \r\nWrite a letter" gives "Write a letter".
    if (const auto trimmed = utf8::trim_white_space(line); !trimmed.empty())
      return assistant_history::cut(trimmed, 140);
    at = end + 1;
  }
  return assistant_history::cut("", 140);
}

vx::json prompt_row(const PromptItem& item) {
  // At most four tags are copied; the minimum keeps the end iterator inside a shorter list.
  const std::vector<std::string> tags(item.tags.begin(),
                                      item.tags.begin() + std::min<std::size_t>(item.tags.size(), 4));
  return {{"favourite", item.favourite},
          {"first", first_line(item.body)},
          {"id", item.id},
          {"tags", tags},
          {"title", item.title}};
}

}  // namespace assistant_library
