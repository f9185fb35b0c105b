// Repeat phrases: adverbs, "every" and "each", counts per period, plural weekdays, the n-th weekday or day of
// every month, the day words after a repeat ("on the 15th"), and the words that count a repeat from completion.
// A phrase that names a repeat no rule can hold ("twice a week", "hourly") is one Unusable piece, so that it
// still leaves the title.
#include <algorithm>

#include "tasks/task_dates_rules.hpp"

namespace task_dates {
namespace {

Repeat rule_of(std::uint8_t kind, std::uint32_t every) {
  Repeat rule;
  rule.kind = kind;
  rule.every = static_cast<std::uint16_t>(every);
  return rule;
}

Repeat weekly_on(std::vector<Weekday> days, std::uint32_t every = 1) {
  Repeat rule = rule_of(Repeat::Weekly, every);
  rule.days = std::move(days);
  return rule;
}

int day_index(Weekday w) { return static_cast<int>(w); }

}  // namespace

// Gives the rule for "every n units". A fortnight is stored as two weeks, so 3 fortnights become a
// weekly rule with every = 6. Minutes and hours give nothing, and a caller has to check for that
// before using the result.
std::optional<Repeat> unit_rule(Unit unit, std::uint32_t n) {
  switch (unit) {
    case Unit::Day: return rule_of(Repeat::Daily, n);
    case Unit::Week: return rule_of(Repeat::Weekly, n);
    case Unit::Fortnight: return rule_of(Repeat::Weekly, 2 * n);
    case Unit::Month: return rule_of(Repeat::MonthlyDay, n);
    case Unit::Year: return rule_of(Repeat::Yearly, n);
    case Unit::Minute:
    case Unit::Hour: break;
  }
  return std::nullopt;
}

// Reads one weekday or a list with ranges, such as "Mon, Wed to Fri". `relaxed` affects only how
// the first day is read. The days come back sorted and without duplicates, and `plural` tells only
// about the first day.
std::optional<WdList> Cx::wd_list(std::size_t i, bool relaxed) const {
  auto first = weekday_at(i, relaxed);
  if (!first) return std::nullopt;
  std::vector<Weekday> days{first->weekday};
  std::size_t p = first->end;
  // A listed weekday word: none when it is glued to a following word by a full stop (fri.com).
  auto listed_day = [&](std::size_t j) -> std::optional<WeekdayRead> {
    if (!is_word(j) || !facts_[j].weekday) return std::nullopt;
    return weekday_direct(j);
  };
  while (p < toks.size()) {
    if (is_symbol(p, '-') || any(p, {"to", "till", "until", "through"})) {
      if (auto read = listed_day(p + 1)) {
        // A range starts from the day read last, which is why sorting waits until the loop is
        // over: in "Mon, Wed to Fri" it runs from Wednesday.
        int last = day_index(days.back());
        // Steps before it tests, and wraps past Sunday: "Fri to Mon" adds Saturday, Sunday and
        // Monday. "Monday to Monday" goes right round and gives all seven days.
        for (int d = (last + 1) % 7;; d = (d + 1) % 7) {
          days.push_back(static_cast<Weekday>(d));
          if (d == day_index(read->weekday)) break;
        }
        p = read->end;
        continue;
      }
    }
    std::size_t q = p;
    while (is_symbol(q, ',') || is_symbol(q, '&') || is_symbol(q, '/')) ++q;
    if (is(q, "and")) ++q;
    if (q == p) break;
    auto read = listed_day(q);
    // `p` still stands before the separators here, so a comma or "and" with no weekday after it is
    // left out of the list.
    if (!read) break;
    days.push_back(read->weekday);
    p = read->end;
  }
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return WdList{std::move(days), p, first->plural};
}

// Builds the hit for a usable rule. The rule is the first part, then the caller's pieces, then
// whatever part_after reads from `position`; the end it returns becomes the end of the hit.
Hit Cx::rep_hit(std::size_t start, std::size_t position, Repeat rule, std::vector<P> pieces) const {
  static const std::vector<Weekday> kWorkWeek{Weekday::Monday, Weekday::Tuesday, Weekday::Wednesday,
                                              Weekday::Thursday, Weekday::Friday};
  // Monday to Friday, every week, is the same as the Weekdays kind, so "every Mon-Fri" and "every
  // weekday" give one rule. The comparison relies on the sorted, duplicate-free days of wd_list.
  // With every = 2 the rule stays weekly, as Weekdays would lose the interval.
  if (rule.kind == Repeat::Weekly && rule.every == 1 && rule.days == kWorkWeek) {
    rule.kind = Repeat::Weekdays;
    rule.days.clear();
  }
  Hit hit;
  hit.start = start;
  hit.parts.push_back(PRepeat{std::move(rule)});
  for (auto& piece : pieces) hit.parts.push_back(std::move(piece));
  auto [more, end] = part_after(position);
  for (auto& piece : more) hit.parts.push_back(std::move(piece));
  hit.end = end;
  return hit;
}

// Stricter than of_month: "of the month" is refused, because without "every" or "each" the phrase
// may mean a single day.
std::pair<bool, std::size_t> Cx::of_every_month(std::size_t i) const {
  if (is(i, "of") && any(i + 1, {"every", "each"}) && is(i + 2, "month")) return {true, i + 3};
  return {false, i};
}

std::pair<bool, std::size_t> Cx::of_month(std::size_t i) const {
  // The position is already moved on when the third word is not "month", so it may be used only
  // when the flag is true.
  if (is(i, "of") && any(i + 1, {"each", "every", "the"})) return {is(i + 2, "month"), i + 3};
  return {false, i};
}

// Passes over the rest of an ordinal list such as "and third" or ", 3rd and last", stopping at the
// first token that is none of these. It keeps no values, since such lists end up as Unusable.
std::size_t Cx::skip_ordinals(std::size_t i) const {
  while (i < toks.size()) {
    if (is_symbol(i, ',') || any(i, {"last", "and"})) {
      ++i;
    } else if (auto ord = ordinal(i)) {
      i = ord->end;
    } else {
      break;
    }
  }
  return i;
}

// Refines a rule with the day words after it, according to its kind. `p` stays at `i` until
// something is understood, so words that do not fit leave the rule unchanged and outside the
// suffix. The interval is kept: "every 2 weeks on Monday" still has every = 2.
Hit Cx::with_suffix(std::size_t start, std::size_t i, Repeat rule) const {
  std::size_t p = i;
  std::vector<P> pieces;
  if (rule.kind == Repeat::Weekly) {
    std::size_t q = is(i, "on") ? i + 1 : i;
    if (auto list = wd_list(q, true)) {
      rule.days = list->days;
      p = list->end;
    }
  } else if (rule.kind == Repeat::MonthlyDay && is(i, "on")) {
    std::size_t f = is(i + 1, "the") ? i + 2 : i + 1;
    std::optional<int> n;
    std::size_t after = f;
    bool read_number = true;
    if (is(f, "last")) {
      if (is(f + 1, "day")) {
        // 31 stands for the last day, as shorter months cut it down to their own length.
        rule.month_day = 31;
        p = f + 2;
        read_number = false;
      } else {
        n = -1, after = f + 1;
      }
    } else if (auto ord = ordinal(f)) {
      n = ord->n, after = ord->end;
    }
    if (n) {
      auto read = weekday_direct(after);
      if (read) {
        // "monthly on the last Friday" turns into an n-th weekday rule with nth = -1. A week
        // number such as 15 changes nothing, but read_number is still cleared so that the 15 is
        // not then taken as a day of the month.
        if ((*n >= 1 && *n <= 5) || *n == -1) {
          rule.kind = Repeat::MonthlyNth;
          rule.nth = static_cast<std::int8_t>(*n);
          rule.days = {read->weekday};
          p = read->end;
        }
        read_number = false;
      } else if (*n >= 1) {
        rule.month_day = static_cast<std::uint8_t>(*n);
        p = is(after, "day") ? after + 1 : after;
        read_number = false;
      }
    }
    // A plain number without an ordinal ending, as in "monthly on 15".
    if (read_number && is_day_number(f)) {
      rule.month_day = static_cast<std::uint8_t>(toks[f].value);
      p = f + 1;
    }
  } else if (rule.kind == Repeat::Yearly) {
    std::size_t q = is(i, "on") ? i + 1 : i;
    std::optional<Hit> date_hit = month_date(q);
    if (!date_hit) date_hit = numeric_date(q);
    if (date_hit) {
      p = date_hit->end;
      // The rule takes only the day; the month travels in the date piece that follows it. The day
      // has to be read before the parts are moved out, because `d` points into them.
      if (const auto* d = std::get_if<PDate>(&date_hit->parts.front())) rule.month_day = d->date.day;
      pieces = std::move(date_hit->parts);
    }
  }
  return rep_hit(start, p, std::move(rule), std::move(pieces));
}

// The n-th weekday of every month; a week number no month has ("every 6th Monday") is no usable rule.
Hit Cx::nth_weekday_rule(std::size_t start, std::size_t end, int n, Weekday w) const {
  if (!((n >= 1 && n <= 5) || n == -1)) return single(start, end, PUnusable{});
  Repeat rule = rule_of(Repeat::MonthlyNth, 1);
  rule.days = {w};
  rule.nth = static_cast<std::int8_t>(n);
  return rep_hit(start, end, rule);
}

// "every March 5": a yearly rule on that day, the date itself following the rule.
Hit Cx::yearly_rule(std::size_t start, Hit date_hit) const {
  Repeat rule = rule_of(Repeat::Yearly, 1);
  if (const auto* d = std::get_if<PDate>(&date_hit.parts.front())) rule.month_day = d->date.day;
  return rep_hit(start, date_hit.end, rule, std::move(date_hit.parts));
}

// "last" as -1, or an ordinal, and the position after it.
std::pair<std::optional<int>, std::size_t> Cx::last_or_ordinal(std::size_t k) const {
  if (is(k, "last")) return {-1, k + 1};
  if (auto ord = ordinal(k)) return {ord->n, ord->end};
  return {std::nullopt, k};
}

// The first reader that accepts the phrase wins. All of them start at the same token, and a
// refusal consumes nothing. after_done is not tried here.
std::optional<Hit> Cx::repeat_rules(std::size_t i) const {
  if (auto hit = every_phrase(i)) return hit;
  if (auto hit = count_per_period(i)) return hit;
  if (auto hit = adverb_phrase(i)) return hit;
  if (auto hit = adverb_basis(i)) return hit;
  return days_without_every(i);
}

// Reads what follows "every" or "each", and the order of the branches matters: intervals come
// first, then fixed day words and parts of the day, then ordinals, and last plain dates and
// weekday lists. A recognised phrase that no rule can hold still returns a hit, marked Unusable,
// over its whole length.
std::optional<Hit> Cx::every_phrase(std::size_t i) const {
  if (!any(i, {"every", "each"})) return std::nullopt;
  std::size_t k = i + 1;
  auto unit_at = [&](std::size_t j) -> std::optional<std::pair<Unit, std::size_t>> {
    std::size_t u = skip_join(j);
    if (!is_word(u)) return std::nullopt;
    if (auto unit = facts_[u].unit) return std::pair{*unit, u + 1};
    return std::nullopt;
  };
  auto by_unit = [&](Unit unit, std::uint32_t n, std::size_t end) {
    auto rule = unit_rule(unit, n);
    // Minutes and hours have no rule, so "every 2 hours" becomes one Unusable piece.
    if (!rule) return single(i, end, PUnusable{});
    return with_suffix(i, end, *rule);
  };

  // every other day, every second week, every other Monday
  bool second_unit = is(k, "second") && unit_at(k + 1);
  if (any(k, {"other", "alternate"}) || second_unit) {
    if (auto unit = unit_at(k + 1)) return by_unit(unit->first, 2, unit->second);
    if (auto list = wd_list(k + 1, true)) return rep_hit(i, list->end, weekly_on(list->days, 2));
    return std::nullopt;
  }
  // every 3 weeks, every two months
  if (!ordinal(k)) {
    if (auto amt = amount(k, false)) {
      if (auto unit = unit_at(amt->end)) {
        // Only whole counts from 1 to 365 pass, in tenths 10 to 3650. "every 1.5 weeks" is 15 and
        // fails the remainder test, "every few weeks" is 0, and "every 366 days" is 3660.
        if (amt->tenths % 10 != 0 || amt->tenths < 10 || amt->tenths > 3650) return single(i, unit->second, PUnusable{});
        return by_unit(unit->first, amt->tenths / 10, unit->second);
      }
    }
  }
  // every day, each month, every fortnight
  if (auto unit = unit_at(k)) return by_unit(unit->first, 1, unit->second);

  if (any(k, {"weekday", "workday", "weekdays", "workdays"})) return rep_hit(i, k + 1, rule_of(Repeat::Weekdays, 1));
  if (any(k, {"working", "business", "work"}) && any(k + 1, {"day", "days"})) {
    return rep_hit(i, k + 2, rule_of(Repeat::Weekdays, 1));
  }
  if (any(k, {"weekend", "weekends"})) return rep_hit(i, k + 1, weekly_on({Weekday::Saturday, Weekday::Sunday}));
  // A quarter is three months, and going through with_suffix lets "every quarter on the 15th" set
  // the day.
  if (is(k, "quarter")) return with_suffix(i, k + 1, rule_of(Repeat::MonthlyDay, 3));
  if (is_word(k)) {
    if (auto part = facts_[k].part) {
      // Indexed by the value of the part of the day, so the order here has to match that enum.
      // "every morning" gives a daily rule plus a time piece holding the morning hour from the
      // options.
      const Hm times[] = {opts.morning, opts.afternoon, opts.evening, opts.night};
      PTime piece;
      piece.part = *part;
      piece.at = times[static_cast<int>(*part)];
      return rep_hit(i, k + 1, rule_of(Repeat::Daily, 1), {piece});
    }
  }

  // every last day (of the month)
  if (is(k, "last") && is(k + 1, "day")) {
    Repeat rule = rule_of(Repeat::MonthlyDay, 1);
    rule.month_day = 31;
    auto [found, after] = of_month(k + 2);
    return rep_hit(i, found ? after : k + 2, rule);
  }

  // every 2nd Tuesday, every last Friday, every 15th, every 3rd day, every first and third Monday
  auto [n, q] = last_or_ordinal(k);
  if (n) {
    // Several ordinals, as in "every first and third Monday of the month", exceed the single nth a
    // rule holds. The weekday and "of the month" are taken along so that the whole phrase forms
    // one piece.
    if (is(q, "and") && (ordinal(q + 1) || is(q + 1, "last"))) {
      std::size_t p = skip_ordinals(q);
      if (auto wd = weekday_at(p, true)) p = wd->end;
      if (auto [found, after] = of_month(p); found) p = after;
      return single(i, p, PUnusable{});
    }
    if (auto wd = weekday_at(q, true)) {
      std::size_t p = wd->end;
      if (auto [found, after] = of_month(p); found) p = after;
      return nth_weekday_rule(i, p, *n, wd->weekday);
    }
    if (*n >= 1) {
      // A month name decides first, so "every 3rd of March" is yearly and not a monthly rule with
      // words left over.
      if (auto date_hit = month_date(k)) return yearly_rule(i, std::move(*date_hit));
      // "every 3rd day" repeats at intervals of three days, while "every 3rd day of the month"
      // falls through to a monthly rule on day 3.
      if (is(q, "day") && !of_month(q + 1).first) return rep_hit(i, q + 1, rule_of(Repeat::Daily, *n));
      Repeat rule = rule_of(Repeat::MonthlyDay, 1);
      rule.month_day = static_cast<std::uint8_t>(*n);
      std::size_t p = q;
      if (is(p, "day")) ++p;
      if (auto [found, after] = of_month(p); found) p = after;
      return rep_hit(i, p, rule);
    }
  }

  // every March 5, every Monday and Thursday
  if (auto date_hit = month_date(k)) return yearly_rule(i, std::move(*date_hit));
  if (auto list = wd_list(k, true)) return rep_hit(i, list->end, weekly_on(list->days));
  return std::nullopt;
}

std::optional<Hit> Cx::count_per_period(std::size_t i) const {
  if (!any(i, {"once", "twice", "thrice"}) || !any(i + 1, {"a", "per", "every"})) return std::nullopt;
  std::size_t u = skip_join(i + 2);
  if (!is_word(u)) return std::nullopt;
  auto unit = facts_[u].unit;
  if (!unit) return std::nullopt;
  // Only "once" equals a plain repeat, so "once a week on Monday" continues with the suffix. "once
  // per hour" names a unit without a rule and is Unusable like the higher counts.
  if (toks[i].text != "once") return single(i, u + 1, PUnusable{});
  auto rule = unit_rule(*unit, 1);
  if (!rule) return single(i, u + 1, PUnusable{});
  return with_suffix(i, u + 1, *rule);
}

std::optional<Hit> Cx::adverb_phrase(std::size_t i) const {
  if (!is_word(i)) return std::nullopt;
  auto adverb = adverb_repeat(toks[i].text);
  if (!adverb) return std::nullopt;
  std::size_t k = i + 1;
  // An adverb counts at the end of the line, before a number or symbol, or before a context word,
  // a weekday or "tomorrow". Before another word it stays ordinary text, since it may just
  // describe that word.
  bool counts = k >= toks.size() || toks[k].kind != TokKind::Word ||
                is_adverb_context_word(toks[k].text) || facts_[k].weekday || facts_[k].tomorrow;
  if (!counts) return std::nullopt;
  if (adverb->hourly) return single(i, k, PUnusable{});
  return with_suffix(i, k, adverb->rule);
}

std::optional<Hit> Cx::adverb_basis(std::size_t i) const {
  if (!is(i, "on") || !is(i + 1, "a") || !is_word(i + 2) || !is(i + 3, "basis")) return std::nullopt;
  auto adverb = adverb_repeat(toks[i + 2].text);
  if (!adverb || adverb->hourly) return std::nullopt;
  // Uses rep_hit directly, so weekdays or dates after "basis" are not read into this rule.
  return rep_hit(i, i + 4, adverb->rule);
}

// Without "every" a phrase needs another sign that it repeats: "alternate", a plural, or "every
// month" at its end. Otherwise it returns nothing, so that a phrase for a single day is not turned
// into a repeat.
std::optional<Hit> Cx::days_without_every(std::size_t i) const {
  bool on = is(i, "on");
  std::size_t j = on ? i + 1 : i;
  if (is(j, "alternate")) {
    std::size_t u = skip_join(j + 1);
    if (is_word(u)) {
      auto unit = facts_[u].unit;
      // Minutes and hours are ruled out first because unit_rule gives nothing for them and its
      // result is dereferenced unchecked.
      if (unit && *unit != Unit::Minute && *unit != Unit::Hour) return with_suffix(i, u + 1, *unit_rule(*unit, 2));
    }
    if (auto list = wd_list(j + 1, true)) return rep_hit(i, list->end, weekly_on(list->days, 2));
  }
  if (is(j, "weekdays")) return rep_hit(i, j + 1, rule_of(Repeat::Weekdays, 1));
  if (is(j, "weekends")) return rep_hit(i, j + 1, weekly_on({Weekday::Saturday, Weekday::Sunday}));
  // The plural of the first day makes the repeat: "Mondays and Thursdays" is a weekly rule, "on
  // Monday" is not. The relaxed reading is allowed only after "on".
  if (auto list = wd_list(j, on); list && list->plural) return rep_hit(i, list->end, weekly_on(list->days));

  std::size_t k = is(j, "the") ? j + 1 : j;
  auto [n, q] = last_or_ordinal(k);
  if (!n) return std::nullopt;
  if (*n == -1 && is(q, "day")) {
    auto [found, after] = of_every_month(q + 1);
    // "the last day of the month" ends here without a hit, as only "of every month" or "of each
    // month" shows a repeat.
    if (!found) return std::nullopt;
    Repeat rule = rule_of(Repeat::MonthlyDay, 1);
    rule.month_day = 31;
    return rep_hit(i, after, rule);
  }
  // Same limit as after "every": "the first and third Monday of every month" is Unusable as a
  // whole, but only once both the weekday and the closing words are found.
  if (is(q, "and") && ordinal(q + 1)) {
    std::size_t p = skip_ordinals(q);
    auto read = weekday_direct(p);
    if (!read) return std::nullopt;
    auto [found, after] = of_every_month(read->end);
    if (!found) return std::nullopt;
    return single(i, after, PUnusable{});
  }
  if (auto read = weekday_direct(q)) {
    auto [found, after] = of_every_month(read->end);
    if (!found) return std::nullopt;
    return nth_weekday_rule(i, after, *n, read->weekday);
  }
  if (*n >= 1) {
    std::size_t after = 0;
    // Accepts both "the 15th of every month" and the shorter "15th each month"; each sets
    // month_day to 15.
    if (auto [found, end] = of_every_month(q); found) {
      after = end;
    } else if (any(q, {"each", "every"}) && is(q + 1, "month")) {
      after = q + 2;
    } else {
      return std::nullopt;
    }
    Repeat rule = rule_of(Repeat::MonthlyDay, 1);
    rule.month_day = static_cast<std::uint8_t>(*n);
    return rep_hit(i, after, rule);
  }
  return std::nullopt;
}

std::optional<Hit> Cx::after_done(std::size_t i) const {
  if (!any(i, {"from", "after"})) return std::nullopt;
  std::size_t p = i + 1;
  if (is(p, "it") && is(p + 1, "is")) {
    p += 2;
  } else if (any(p, {"i", "i'm", "i've", "it's"})) {
    ++p;
    if (any(p, {"am", "is", "have"})) ++p;
  }
  if (is(p, "each") && is(p + 1, "completion")) ++p;
  if (!any(p, {"done", "finish", "finished", "finishing", "complete", "completed", "completing", "completion"})) {
    return std::nullopt;
  }
  ++p;
  if (any(p, {"this", "it", "each"}) && any(p + 1, {"time", "one"})) {
    p += 2;
  } else if (is(p, "the") && any(p + 1, {"previous", "last"}) && is(p + 2, "one")) {
    p += 3;
  }
  // The phrase must end here: at the end of the line, at a symbol, or before a token date_follower
  // accepts. Any other word suggests that something else is being finished, so the text is left
  // alone.
  if (p < toks.size() && toks[p].kind != TokKind::Symbol && !date_follower(p)) return std::nullopt;
  return single(i, p, PAfterDone{});
}

}  // namespace task_dates
