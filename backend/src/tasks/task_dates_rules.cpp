// The rule dispatcher and the smallest token tests of the when-phrase grammar.
#include <algorithm>
#include <unordered_map>

#include "tasks/task_dates_rules.hpp"

namespace task_dates {

Hit single(std::size_t start, std::size_t end, P piece) {
  Hit hit;
  hit.parts.push_back(std::move(piece));
  hit.start = start;
  hit.end = end;
  return hit;
}

PDate certain_date(Civil date) {
  PDate piece;
  piece.date = date;
  return piece;
}

namespace {

WordFacts facts_of(std::string_view text) {
  WordFacts f;
  f.month = month_word(text);
  f.weekday = weekday_word(text);
  f.num = num_word(text);
  f.unit = unit_word(text);
  f.ordinal = ordinal_word(text);
  f.part = day_part_word(text);
  f.tomorrow = is_tomorrow(text);
  return f;
}

// Every word that some list knows, with what the lists say of it; built once from the lists themselves.
const std::unordered_map<std::string_view, WordFacts>& known_words() {
  // Built on the first call and kept from then on. The keys are views and hold no copy of the
  // text, so the words in the lists have to live as long as this map does.
  static const std::unordered_map<std::string_view, WordFacts> known = [] {
    std::unordered_map<std::string_view, WordFacts> out;
    for (auto list : {month_texts(), weekday_texts(), num_texts(), unit_texts(), ordinal_texts(), day_part_texts(),
                      tomorrow_texts()}) {
      // A word that stands on several lists is stored once, and the later emplace does nothing. No
      // fact is lost by that, because facts_of asks about every kind of word whichever list the
      // text came from.
      for (std::string_view text : list) out.emplace(text, facts_of(text));
    }
    return out;
  }();
  return known;
}

}  // namespace

// A word on none of the lists gets empty facts, so a rule that tests an optional in them simply
// finds nothing.
WordFacts word_facts(std::string_view text) {
  const auto& known = known_words();
  auto found = known.find(text);
  return found == known.end() ? WordFacts{} : found->second;
}

// Keeps a reference to the token list but its own copy of the options, so the tokens must outlive
// this object.
Cx::Cx(const std::vector<Tok>& toks, const ParseOptions& opts, Civil today, Hm now, bool remind_words,
       std::optional<std::int64_t> clock_at)
    : toks(toks), opts(opts), today(today), now(now), remind_words(remind_words), clock_at(clock_at) {
  facts_.reserve(toks.size());
  // Numbers and symbols get an empty entry too, which keeps facts_[i] lined up with toks[i]. The
  // digits "3" therefore carry no `num` fact, and rules that accept both forms test for a Number
  // token separately.
  for (const auto& t : toks) facts_.push_back(t.kind == TokKind::Word ? word_facts(t.text) : WordFacts{});
}

// With "30-minute" and p on the "-", the answer is the position of "minute". With a space on
// either side of the "-" the answer is p itself.
std::size_t Cx::skip_join(std::size_t p) const {
  if (is_symbol(p, '-') && tight(p) && tight(p + 1)) return p + 1;
  return p;
}

bool Cx::attached_word_after_dot(std::size_t j) const {
  return is_symbol(j, '.') && tight(j) && is_word(j + 1) && tight(j + 1) && !toks[j + 1].text.empty();
}

// Answers the position after the phrase, or i unchanged when there is none. "end of the working
// day" ends at i + 5, while "end of working" without "day" is refused.
std::pair<bool, std::size_t> Cx::eod(std::size_t i) const {
  if (any(i, {"eod", "cob", "eob"})) return {true, i + 1};
  if (any(i, {"end", "close"}) && is(i + 1, "of")) {
    std::size_t p = i + 2;
    if (is(p, "the")) ++p;
    if (any(p, {"business", "day"})) return {true, p + 1};
    if (is(p, "working") && is(p + 1, "day")) return {true, p + 2};
  }
  return {false, i};
}

// Only "tonight" and the "this" forms set `today`; "in the morning", "at night" and a bare
// "morning" name a part without tying it to a day.
std::optional<PartPhrase> Cx::part_phrase(std::size_t i) const {
  auto part_word = [&](std::size_t j) -> std::optional<Part> {
    if (!is_word(j)) return std::nullopt;
    return facts_[j].part;
  };
  if (is(i, "in") && is(i + 1, "the")) {
    if (auto part = part_word(i + 2)) return PartPhrase{i + 3, *part, false};
  }
  if (is(i, "at") && is(i + 1, "night")) return PartPhrase{i + 2, Part::Night, false};
  if (is(i, "this")) {
    if (auto part = part_word(i + 1)) return PartPhrase{i + 2, *part, true};
  }
  if (is(i, "tonight")) return PartPhrase{i + 1, Part::Night, true};
  if (auto part = part_word(i)) return PartPhrase{i + 1, *part, false};
  return std::nullopt;
}

bool Cx::date_follower(std::size_t i) const {
  const Tok* t = at(i);
  if (!t) return true;
  if (t->kind == TokKind::Number) return true;
  // A "/" or ":" would make the number before it part of a fraction, a numeric date or a clock.
  if (t->kind == TokKind::Symbol) return t->ch != '/' && t->ch != ':';
  const WordFacts& f = facts_[i];
  return is_follower_word(t->text) || f.part || f.weekday || f.month || f.tomorrow || t->text == "today";
}

// Claims a month that names no exact day, such as "early march" or "in march 2025", as an unusable
// piece. It is tried last, so a rule that can read a real date from the same words has already had
// its chance.
std::optional<Hit> Cx::vague_month(std::size_t i) const {
  if (!any(i, {"mid", "till", "late", "this", "next", "until", "early", "during", "before", "in", "by"})) {
    return std::nullopt;
  }
  if (!is_word(i + 1) || !facts_[i + 1].month) return std::nullopt;
  if (attached_word_after_dot(i + 2)) return std::nullopt;
  std::size_t end = i + 2;
  if (is_number(end) && toks[end].digits == 4) ++end;
  return single(i, end, PUnusable{});
}

std::optional<Hit> Cx::try_at(std::size_t i) const {
  if (i >= toks.size()) return std::nullopt;
  if (auto hit = reminder_phrase(i)) return hit;
  if (auto hit = bare_lead_time(i)) return hit;
  if (auto hit = after_done(i)) return hit;
  if (auto hit = for_length(i)) return hit;
  if (auto hit = time_range(i)) return hit;
  if (auto hit = bare_length(i)) return hit;
  // These three words go to counted_forward alone. If it finds nothing, counted_relative is not
  // asked, and control moves on to the repeat and date rules.
  if (any(i, {"in", "within", "after"})) {
    if (auto hit = counted_forward(i)) return hit;
  } else if (auto hit = counted_relative(i)) {
    return hit;
  }
  if (auto hit = repeat_rules(i)) return hit;
  if (auto hit = date_with_prefix(i)) return hit;
  if (auto hit = time_prefix(i)) return hit;
  return vague_month(i);
}

}  // namespace task_dates
