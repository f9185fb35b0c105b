#pragma once
// The parser state of one when-phrase parse and its phrase rules. Every rule is a read-only method that looks at
// the token list from a position and answers a hit, a piece or a position; `try_at` tries them in a fixed order
// that settles every overlap (a reminder before a length, a moment before a date, a repeat before a weekday, the
// date rules before a bare clock). The rules are grouped by what they read, one source file per group:
// task_dates_rules.cpp (the dispatcher and the token tests), task_dates_time_rules.cpp (clocks, time phrases and
// ranges), task_dates_date_rules.cpp (dates, weekdays, month days, day parts, end-of and week phrases),
// task_dates_length_rules.cpp (lengths, lead times, counted moments) and task_dates_repeat_rules.cpp.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tasks/task_dates_tokens.hpp"
#include "tasks/task_dates_words.hpp"

namespace task_dates {

enum class WdWord : std::uint8_t { None, This, Coming, Next, NextToNext };

struct WeekdayAt {
  bool plural;
  Weekday weekday;
  std::size_t end;
};
struct WeekdayRead {
  Weekday weekday;
  WeekdayForm form;
  std::size_t end;
};
struct Resolved {
  Civil date;
  std::optional<std::vector<Civil>> alternatives;
};
struct PartPhrase {
  std::size_t end;
  Part part;
  bool today;
};
struct Amount {
  std::uint32_t tenths;
  std::size_t end;
};
// An amount followed by a unit word ("1.5 hours", "30-minute", "an hour and a half").
struct Quantity {
  std::uint32_t tenths;
  Unit unit;
  std::size_t end;
  bool vague;  // "a few", "some": every consumer refuses it
};
struct WdList {
  std::vector<Weekday> days;
  std::size_t end;
  bool plural;
};
struct Ordinal {
  std::uint8_t n;
  std::size_t end;
};

// What the word lists say of one token, looked up once per parse instead of at every rule that asks.
struct WordFacts {
  std::optional<MonthWord> month;
  std::optional<WeekdayWord> weekday;
  std::optional<std::uint32_t> num;
  std::optional<Unit> unit;
  std::optional<std::uint8_t> ordinal;
  std::optional<Part> part;
  bool tomorrow = false;
};

WordFacts word_facts(std::string_view text);

class Cx {
 public:
  Cx(const std::vector<Tok>& toks, const ParseOptions& opts, Civil today, Hm now, bool remind_words,
     std::optional<std::int64_t> clock_at = std::nullopt);

  const std::vector<Tok>& toks;
  ParseOptions opts;
  Civil today;
  Hm now;
  bool remind_words;
  std::optional<std::int64_t> clock_at;  // this computer's clock (a UTC minute) where `now` was read from it

  std::optional<Hit> try_at(std::size_t i) const;
  const WordFacts& facts(std::size_t i) const { return facts_[i]; }  // i must be a token

  // Token tests.
  bool is(std::size_t i, std::string_view w) const {
    return i < toks.size() && toks[i].kind == TokKind::Word && same_word(toks[i].text, w);
  }
  bool any(std::size_t i, std::initializer_list<std::string_view> words) const {
    if (i >= toks.size() || toks[i].kind != TokKind::Word || toks[i].text.empty()) return false;
    for (std::string_view w : words) {
      if (same_word(toks[i].text, w)) return true;
    }
    return false;
  }
  bool is_number(std::size_t i) const { return i < toks.size() && toks[i].kind == TokKind::Number; }
  bool is_symbol(std::size_t i, char32_t ch) const {
    return i < toks.size() && toks[i].kind == TokKind::Symbol && toks[i].ch == ch;
  }
  bool is_word(std::size_t i) const { return i < toks.size() && toks[i].kind == TokKind::Word; }
  bool tight(std::size_t i) const { return i < toks.size() && !toks[i].spaced; }  // no white space before it
  std::size_t skip_join(std::size_t p) const;  // past a "-" that joins two tokens without spaces
  std::pair<bool, std::size_t> eod(std::size_t i) const;
  std::optional<PartPhrase> part_phrase(std::size_t i) const;
  bool date_follower(std::size_t i) const;

  // Times.
  std::pair<Meridiem, std::size_t> meridiem(std::size_t i) const;
  std::optional<ClockReading> clock(std::size_t i, bool bare_ok) const;
  std::optional<Hit> time(std::size_t i, bool bare_ok) const;
  std::optional<Hit> time_prefix(std::size_t i) const;
  std::optional<Hit> time_range(std::size_t i) const;
  bool quantity_after(std::size_t i) const;
  P time_from_reading(ClockReading reading) const;  // a Time piece, or Unusable

  // Dates.
  std::optional<Hit> date_with_prefix(std::size_t i) const;
  std::optional<Hit> date(std::size_t i, bool relaxed, bool ordinal_alone, bool after_on) const;
  Hit date_and_part(std::size_t start, std::size_t end, std::vector<P> pieces) const;
  bool dated_beside(std::size_t start, std::size_t after) const;
  std::pair<std::vector<P>, std::size_t> part_after(std::size_t i) const;
  std::optional<WeekdayAt> weekday_at(std::size_t i, bool relaxed) const;
  std::optional<WeekdayRead> weekday_direct(std::size_t j) const;
  Resolved resolve_wd(Weekday w, WdWord word) const;
  Civil wd_in_week(Weekday w, int week_offset) const;
  std::optional<Ordinal> ordinal(std::size_t i) const;
  std::optional<Hit> month_date(std::size_t i) const;
  std::optional<Hit> numeric_date(std::size_t i) const;
  Hit make_date(std::size_t start, std::size_t end, bool year_given, std::int64_t year, unsigned month,
                unsigned day) const;
  std::optional<Hit> ordinal_day(std::size_t i, bool ordinal_alone, bool after_on) const;

  // Lengths, lead times and counted moments.
  std::optional<Amount> amount(std::size_t i, bool allow_a) const;
  std::pair<bool, std::size_t> and_a_half(std::size_t i) const;
  std::optional<Quantity> quantity(std::size_t i, bool allow_a, bool read_half) const;
  std::optional<std::pair<std::uint32_t, std::size_t>> duration(std::size_t i, bool allow_a) const;
  std::optional<std::pair<Remind, std::size_t>> offset(std::size_t i) const;
  P counted(std::uint32_t tenths, Unit unit) const;

  // Repeats.
  std::optional<WdList> wd_list(std::size_t i, bool relaxed) const;
  Hit rep_hit(std::size_t start, std::size_t position, Repeat rule, std::vector<P> pieces = {}) const;
  std::pair<bool, std::size_t> of_every_month(std::size_t i) const;
  Hit with_suffix(std::size_t start, std::size_t i, Repeat rule) const;
  std::size_t skip_ordinals(std::size_t i) const;
  std::pair<bool, std::size_t> of_month(std::size_t i) const;

 private:
  const Tok* at(std::size_t i) const { return i < toks.size() ? &toks[i] : nullptr; }
  std::vector<WordFacts> facts_;
  bool attached_word_after_dot(std::size_t j) const;  // "." then a word, neither spaced (fri.com)

  // The rules of one step of try_at.
  std::optional<Hit> reminder_phrase(std::size_t i) const;
  std::optional<Hit> bare_lead_time(std::size_t i) const;
  std::optional<Hit> after_done(std::size_t i) const;
  std::optional<Hit> for_length(std::size_t i) const;
  std::optional<Hit> bare_length(std::size_t i) const;
  std::optional<Hit> counted_forward(std::size_t i) const;
  std::optional<Hit> counted_relative(std::size_t i) const;
  std::optional<Hit> repeat_rules(std::size_t i) const;
  std::optional<Hit> every_phrase(std::size_t i) const;
  std::optional<Hit> count_per_period(std::size_t i) const;
  std::optional<Hit> adverb_phrase(std::size_t i) const;
  std::optional<Hit> adverb_basis(std::size_t i) const;
  std::optional<Hit> days_without_every(std::size_t i) const;
  std::optional<Hit> vague_month(std::size_t i) const;
  Hit nth_weekday_rule(std::size_t start, std::size_t end, int n, Weekday w) const;
  Hit yearly_rule(std::size_t start, Hit date_hit) const;
  std::pair<std::optional<int>, std::size_t> last_or_ordinal(std::size_t k) const;

  // The date forms of `date`.
  std::optional<Hit> relative_day(std::size_t i) const;
  std::optional<Hit> weekday_date(std::size_t i, bool relaxed) const;
  std::optional<Hit> explicit_date_after(std::size_t i, std::size_t end, const PDate& weekday_date,
                                         Weekday w) const;
  std::optional<Hit> end_week_month_date(std::size_t i) const;
  std::optional<Hit> nth_weekday_date(std::size_t i) const;
  std::pair<std::size_t, std::optional<std::int64_t>> year_after(std::size_t g) const;
  bool counts_as_day(std::size_t p) const;
  bool is_day_number(std::size_t p) const;
};

// The rule of a unit for a count: none for minutes and hours.
std::optional<Repeat> unit_rule(Unit unit, std::uint32_t n);

Hit single(std::size_t start, std::size_t end, P piece);
PDate certain_date(Civil date);

}  // namespace task_dates
