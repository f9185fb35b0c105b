// Date phrases: the prefix words, relative days, weekdays and the n-th weekday of a month, month days, numeric and
// ordinal dates, the day-part reader after a date, and the end-of, week, month and year phrases.
#include "tasks/task_dates_rules.hpp"

namespace task_dates {
namespace {

// Monday counts as 0 and Sunday as 6: wd_in_week uses the number directly as the offset into a
// week that starts on Monday.
int weekday_number(Weekday w) { return static_cast<int>(w); }
int weekday_number(const Civil& date) { return weekday_number(weekday_of(date)); }
// The % operator keeps the sign of a negative value, so 7 is added before the second %: -3 becomes
// 4, where a plain -3 % 7 would stay -3.
int mod7(int v) { return ((v % 7) + 7) % 7; }

Civil last_day_of(std::int32_t year, std::uint8_t month) { return Civil{year, month, days_in_month(year, month)}; }

// Clears only the certain flag: the date stays usable but is marked as a best guess.
PDate vague_date(Civil date) {
  PDate piece = certain_date(date);
  piece.certain = false;
  return piece;
}

// Alternatives and certainty go together: a weekday that could mean two dates carries both and is
// marked uncertain.
PDate resolved_piece(const Resolved& r) {
  PDate piece = certain_date(r.date);
  piece.alternatives = r.alternatives;
  piece.certain = !r.alternatives;
  return piece;
}

}  // namespace

// ---- Prefix words and the order of the date forms.

std::optional<Hit> Cx::date_with_prefix(std::size_t i) const {
  // "latest" counts as a prefix only when "by" follows, so "latest report" starts no date phrase.
  auto prefix_at = [&](std::size_t j) -> std::optional<DatePrefix> {
    if (!is_word(j)) return std::nullopt;
    auto flags = date_prefix_word(toks[j].text);
    if (flags && toks[j].text == "latest" && !is(j + 1, "by")) return std::nullopt;
    return flags;
  };
  auto first = prefix_at(i);
  // Without a prefix word the date forms run in strict mode: short weekday words need a capital,
  // and "5th" without "the" must stand before a symbol or the end of the text.
  if (!first) return date(i, false, false, false);
  DatePrefix flags = *first;
  std::size_t s = i + 1;
  if (toks[i].text == "latest") {
    // "latest by": the "by" is the second prefix word.
    flags.after_on = false;
    s = i + 2;
  } else if (auto second = prefix_at(i + 1)) {
    // The two prefix words add up: the phrase is a deadline or an "until" if either word says so.
    // after_on follows the second word, the one nearer to the date.
    flags.deadline = flags.deadline || second->deadline;
    flags.until = flags.until || second->until;
    flags.after_on = toks[i + 1].text == "on";
    // A second word "latest" was accepted only because "by" follows it, so three tokens are
    // skipped instead of two.
    s = toks[i + 1].text == "latest" ? i + 3 : i + 2;
  }
  if (s >= toks.size()) return std::nullopt;
  auto hit = date(s, true, true, flags.after_on);
  if (!hit) return std::nullopt;
  if (flags.until) {
    for (auto& piece : hit->parts) {
      if (auto* d = std::get_if<PDate>(&piece)) d->until = true;
    }
  }
  // date() began its hit after the prefix, so the start moves back to make the hit cover the
  // prefix words as well.
  hit->start = i;
  hit->deadline = flags.deadline;
  return hit;
}

// Tries the forms in a fixed order and keeps the first that matches. weekday_date passes on "last
// Friday of", which nth_weekday_date then reads, and ordinal_day goes last because a lone ordinal
// says the least. relative_day returns directly, having read any day part itself.
std::optional<Hit> Cx::date(std::size_t i, bool relaxed, bool ordinal_alone, bool after_on) const {
  if (auto hit = relative_day(i)) return hit;
  std::optional<Hit> hit = weekday_date(i, relaxed);
  if (!hit) hit = end_week_month_date(i);
  if (!hit) hit = nth_weekday_date(i);
  if (!hit) hit = month_date(i);
  if (!hit) hit = numeric_date(i);
  if (!hit) hit = ordinal_day(i, ordinal_alone, after_on);
  // Nothing is attached to an unusable phrase. For forms that return only a date, such as "5
  // March", this is where a following "morning" joins the hit.
  if (!hit || has_unusable(*hit)) return hit;
  auto [pieces, end] = part_after(hit->end);
  for (auto& piece : pieces) hit->parts.push_back(std::move(piece));
  hit->end = end;
  return hit;
}

// part_after hands back its own start when it finds nothing, so the hit then ends at the given end
// with its pieces unchanged.
Hit Cx::date_and_part(std::size_t start, std::size_t end, std::vector<P> pieces) const {
  auto [more, after] = part_after(end);
  for (auto& piece : more) pieces.push_back(std::move(piece));
  Hit hit;
  hit.parts = std::move(pieces);
  hit.start = start;
  hit.end = after;
  return hit;
}

bool Cx::dated_beside(std::size_t start, std::size_t after) const {
  // A date phrase counts only if it ends exactly at start, and at most three starting points are
  // tried. The check on start keeps the unsigned index from wrapping: for start 2 the loop covers
  // 0 and 1.
  for (std::size_t k = start >= 3 ? start - 3 : 0; k < start; ++k) {
    if (auto hit = date_with_prefix(k); hit && hit->end == start) return true;
  }
  return date_with_prefix(after).has_value();
}

// Today, tomorrow, tonight, yesterday and their kin.
std::optional<Hit> Cx::relative_day(std::size_t i) const {
  std::size_t j = is(i, "the") ? i + 1 : i;
  if (is(j, "day") && is(j + 1, "after") && is_word(j + 2) && facts_[j + 2].tomorrow) {
    return date_and_part(i, j + 3, {certain_date(add_days(today, 2))});
  }
  // Past days are claimed as unusable pieces instead of being left unread. parse then marks the
  // result unsure and gives no default date to a lone time.
  if (is(j, "day") && is(j + 1, "before") && is(j + 2, "yesterday")) return single(i, j + 3, PUnusable{});
  if (is_word(i) && facts_[i].tomorrow) return date_and_part(i, i + 1, {certain_date(add_days(today, 1))});
  if (is(i, "this") && any(i + 1, {"morning", "afternoon", "evening", "night"})) {
    // Only "this" is consumed, so that part_after can read "morning" itself and supply the time.
    return date_and_part(i, i + 1, {certain_date(today)});
  }
  if (is(i, "today")) return date_and_part(i, i + 1, {certain_date(today)});
  if (is(i, "tonight")) {
    Hit hit = single(i, i + 1, certain_date(today));
    // A clock time with no am/pm and no day part of its own is read as a night time and joins this
    // hit. In "tonight 8pm" the reading has a meridiem, so the hit ends after "tonight" with the
    // default night time and the clock is left for the scan to read next.
    auto reading = clock(i + 1, true);
    if (reading && reading->meridiem == Meridiem::None && !reading->part) {
      reading->part = Part::Night;
      hit.parts.push_back(time_from_reading(*reading));
      hit.end = reading->end;
    } else {
      PTime piece;
      piece.part = Part::Night;
      piece.at = opts.night;
      hit.parts.push_back(piece);
    }
    return hit;
  }
  if (is(i, "yesterday")) return single(i, i + 1, PUnusable{});
  // "2morrow" arrives as two tokens, the number 2 and a word attached to it, so the hit covers
  // both.
  if (is_number(i) && toks[i].digits == 1 && toks[i].value == 2 && tight(i + 1) &&
      any(i + 1, {"morrow", "moro", "mrw", "mro"})) {
    return date_and_part(i, i + 2, {certain_date(add_days(today, 1))});
  }
  return std::nullopt;
}

// ---- Weekdays.

std::optional<WeekdayRead> Cx::weekday_direct(std::size_t j) const {
  if (!is_word(j)) return std::nullopt;
  auto word = facts_[j].weekday;
  if (!word) return std::nullopt;
  if (attached_word_after_dot(j + 1)) return std::nullopt;  // fri.com
  std::size_t end = j + 1;
  bool short_form = word->form == WeekdayForm::Short || word->form == WeekdayForm::ShortWord;
  // The dot of "Fri." belongs to the abbreviation and is taken into the phrase, while the dot
  // after a full "Friday." stays outside.
  if (short_form && is_symbol(j + 1, '.') && tight(j + 1)) end = j + 2;
  return WeekdayRead{word->weekday, word->form, end};
}

std::optional<WeekdayAt> Cx::weekday_at(std::size_t i, bool relaxed) const {
  if (!is_word(i)) return std::nullopt;
  auto word = facts_[i].weekday;
  if (!word) return std::nullopt;
  // A ShortWord form needs some sign that a weekday is meant: a relaxed call, which follows a
  // prefix word, or the token's upper flag.
  if (word->form == WeekdayForm::ShortWord && !relaxed && !toks[i].upper) return std::nullopt;
  auto read = weekday_direct(i);
  if (!read) return std::nullopt;
  return WeekdayAt{read->form == WeekdayForm::Plural, read->weekday, read->end};
}

Resolved Cx::resolve_wd(Weekday w, WdWord word) const {
  // m is the number of days ahead, 0 to 6. d is the first such weekday strictly after today, so it
  // lies 1 to 7 days away.
  int m = mod7(weekday_number(w) - weekday_number(today));
  Civil d = add_days(today, m > 0 ? m : 7);
  switch (word) {
    case WdWord::Coming: return {d, std::nullopt};
    case WdWord::This: return {m == 0 ? today : d, std::nullopt};
    case WdWord::Next:
    case WdWord::NextToNext: {
      // "next" picks the weekday after the current week. On a Wednesday, with weeks from Monday,
      // "next Friday" has d at +2 and next_week at +5, so y is +9; +2 is within five days, so +2
      // and +9 are both offered. For "next Monday" d is already +5, so y stays +5, with +5 and +12
      // as alternatives.
      Civil next_week = add_days(week_start(today, opts.week_starts_monday), 7);
      Civil y = d < next_week ? add_days(d, 7) : d;
      std::optional<std::vector<Civil>> alternatives;
      bool close = day_count(d) - day_count(today) <= 5;
      if (word == WdWord::Next) {
        if (close) alternatives = std::vector<Civil>{d, add_days(d, 7)};
        return {y, alternatives};
      }
      // One week later than "next": from that same Wednesday, Friday gives +16, with +9 and +16 as
      // alternatives.
      if (close) alternatives = std::vector<Civil>{add_days(d, 7), add_days(d, 14)};
      return {add_days(y, 7), alternatives};
    }
    case WdWord::None: break;
  }
  // Without a prefix word only today's own weekday is in doubt. "Friday" said on a Friday gives
  // the date a week ahead and keeps today as an alternative.
  if (m > 0) return {d, std::nullopt};
  return {add_days(today, 7), std::vector<Civil>{today, add_days(today, 7)}};
}

Civil Cx::wd_in_week(Weekday w, int week_offset) const {
  // With weeks from Sunday the numbers shift by one: Sunday, 6, becomes 0 and Monday, 0, becomes
  // 1. For offset 0 the result can lie before today, so the caller has to check it.
  int position = opts.week_starts_monday ? weekday_number(w) : mod7(weekday_number(w) + 1);
  return add_days(week_start(today, opts.week_starts_monday), 7 * week_offset + position);
}

std::optional<Hit> Cx::weekday_date(std::size_t i, bool relaxed) const {
  WdWord word = WdWord::None;
  std::size_t p = i;
  // Longer prefixes are tested before the shorter ones they begin with. Otherwise plain "this" or
  // "next" would claim "this coming", "next to next" and "next week", and no weekday would be
  // found in the place they expect.
  if (any(i, {"upcoming", "coming"})) {
    word = WdWord::Coming, p = i + 1;
  } else if (is(i, "this") && is(i + 1, "coming")) {
    word = WdWord::Coming, p = i + 2;
  } else if (is(i, "next") && is(i + 1, "to") && is(i + 2, "next")) {
    word = WdWord::NextToNext, p = i + 3;
  } else if (is(i, "next") && is(i + 1, "week")) {
    std::size_t q = is(i + 2, "on") ? i + 3 : i + 2;
    auto read = weekday_direct(q);
    // "next week" without a single weekday after it returns nothing here, which lets
    // end_week_month_date read it.
    if (!read || read->form == WeekdayForm::Plural) return std::nullopt;
    return date_and_part(i, read->end, {certain_date(wd_in_week(read->weekday, 1))});
  } else if (any(i, {"this", "next"})) {
    word = toks[i].text == "this" ? WdWord::This : WdWord::Next, p = i + 1;
  } else if (any(i, {"last", "previous"})) {
    auto read = weekday_direct(i + 1);
    // "last Friday" is past and so unusable, but "last Friday of March" is passed on to
    // nth_weekday_date.
    if (!read || read->form == WeekdayForm::Plural || is(read->end, "of")) return std::nullopt;
    return single(i, read->end, PUnusable{});
  }
  bool prefixed = word != WdWord::None;
  // A prefix word is context enough to accept a short weekday word in lower case. Plurals are
  // refused because they don't name one date.
  auto wd = weekday_at(p, prefixed || relaxed);
  if (!wd || wd->plural) return std::nullopt;
  Weekday w = wd->weekday;
  std::size_t end = wd->end;
  // In strict mode a capitalised weekday followed by another capitalised word is taken for a name,
  // unless that word is a connector, a time word or something that may follow a date.
  if (!prefixed && !relaxed && toks[p].upper && is_word(end) && toks[end].upper) {
    const std::string& next = toks[end].text;
    if (!is_connector_word(next) && !date_follower(end) && !is_time_word(next)) return std::nullopt;
  }
  std::optional<P> piece;
  // Phrases after the weekday are read only when no prefix word came before it, so a weekday isn't
  // shifted twice.
  if (!prefixed && end < toks.size()) {
    if (is(end, "next") && is(end + 1, "week")) {
      piece = certain_date(wd_in_week(w, 1)), end += 2;
    } else if (is(end, "after") && is(end + 1, "next")) {
      // One week past the coming weekday: on a Wednesday, "Friday after next" is +2 plus 7, so +9.
      piece = certain_date(add_days(resolve_wd(w, WdWord::Coming).date, 7)), end += 2;
    } else if (is(end, "of") && is(end + 1, "next") && is(end + 2, "week")) {
      piece = certain_date(wd_in_week(w, 1)), end += 3;
    } else if (is(end, "this") && is(end + 1, "week")) {
      Civil d = wd_in_week(w, 0);
      // The day may already be over: with weeks from Monday, "Friday this week" said on a Saturday
      // is yesterday and so unusable.
      piece = d < today ? P{PUnusable{}} : P{certain_date(d)};
      end += 2;
    }
  }
  if (!piece) piece = resolved_piece(resolve_wd(w, word));
  std::vector<P> pieces{*piece};
  // An unusable piece has no date to compare, so an explicit date is looked for only after a real
  // one. If one is found, its pieces replace the weekday's.
  if (const auto* day = std::get_if<PDate>(&*piece)) {
    if (auto explicit_hit = explicit_date_after(i, end, *day, w)) {
      pieces = std::move(explicit_hit->parts);
      end = explicit_hit->end;
    }
  }
  return date_and_part(i, end, std::move(pieces));
}

// "Friday, 7 March", "Fri 7/3", "Friday the 7th": the explicit date settles or contradicts the weekday.
std::optional<Hit> Cx::explicit_date_after(std::size_t i, std::size_t end, const PDate& weekday_piece,
                                           Weekday w) const {
  std::size_t q = is_symbol(end, ',') ? end + 1 : end;
  std::optional<Hit> found = month_date(q);
  if (!found) found = numeric_date(q);
  if (!found) found = ordinal_day(q, true, false);
  if (!found) return std::nullopt;
  Hit out;
  out.start = i;
  out.end = found->end;
  const auto* day = std::get_if<PDate>(&found->parts.front());
  // A matching weekday leaves one certain date and drops the weekday's alternatives: for "Friday,
  // 7 March 2025", which is a Friday, only 7 March remains. On a mismatch both dates are kept, and
  // settle_date then sees two different dates and reports a conflict.
  if (day && weekday_of(day->date) == w) {
    out.parts.push_back(certain_date(day->date));
  } else if (day) {
    out.parts.push_back(weekday_piece);
    out.parts.push_back(certain_date(day->date));
  } else {
    out.parts.push_back(weekday_piece);
    out.parts.push_back(PUnusable{});
  }
  return out;
}

std::optional<Hit> Cx::nth_weekday_date(std::size_t i) const {
  std::size_t p = is(i, "the") ? i + 1 : i;
  std::int8_t n = 0;
  // -1 asks nth_weekday for the last one in the month. Ordinals above 5 are refused, since no
  // month has a sixth of any weekday.
  if (is(p, "last")) {
    n = -1, ++p;
  } else if (auto ord = ordinal(p); ord && ord->n >= 1 && ord->n <= 5) {
    n = static_cast<std::int8_t>(ord->n), p = ord->end;
  } else {
    return std::nullopt;
  }
  auto read = weekday_direct(p);
  if (!read || read->form == WeekdayForm::Plural || !is(read->end, "of")) return std::nullopt;
  std::size_t q = read->end + 1;
  Weekday w = read->weekday;
  std::optional<Civil> d;
  std::size_t end = q + 2;
  // Counting from day 1 keeps the month step independent of today's day, such as a 31st that the
  // next month may lack.
  Civil next_month = add_months(Civil{today.year, today.month, 1}, 1);
  if (is(q, "this") && is(q + 1, "month")) {
    d = nth_weekday(today.year, today.month, w, n);
  } else if (is(q, "next") && is(q + 1, "month")) {
    d = nth_weekday(next_month.year, next_month.month, w, n);
  } else if (is(q, "the") && is(q + 1, "month")) {
    d = nth_weekday(today.year, today.month, w, n);
    // "of the month" moves on once this month's day is over: on the 20th, "first Monday of the
    // month" means next month's. "this month" doesn't move and ends as unusable.
    if (d && *d < today) d = nth_weekday(next_month.year, next_month.month, w, n);
  } else if (is_word(q) && facts_[q].month) {
    std::uint8_t month = facts_[q].month->month;
    d = nth_weekday(today.year, month, w, n);
    // A named month also falls to next year when this year's has no such day, as with a fifth
    // Friday in a month of four.
    if (!d || *d < today) d = nth_weekday(today.year + 1, month, w, n);
    end = q + 1;
  } else {
    return std::nullopt;
  }
  if (!d || *d < today) return single(i, end, PUnusable{});
  return single(i, end, certain_date(*d));
}

// ---- Month days, numeric and ordinal dates.

std::optional<Ordinal> Cx::ordinal(std::size_t i) const {
  if (is_word(i)) {
    if (auto n = facts_[i].ordinal) return Ordinal{*n, i + 1};
    return std::nullopt;
  }
  // The suffix must touch the number, so "5th" is an ordinal and "5 th" isn't. This form spans two
  // tokens, while an ordinal word spans one.
  if (is_day_number(i) && is_word(i + 1) && tight(i + 1) && is_ordinal_suffix(toks[i + 1].text)) {
    return Ordinal{static_cast<std::uint8_t>(toks[i].value), i + 2};
  }
  return std::nullopt;
}

bool Cx::is_day_number(std::size_t p) const {
  // Checks only 1 to 31. Whether the month really has that day is left to Civil::make.
  return is_number(p) && toks[p].digits <= 2 && toks[p].value >= 1 && toks[p].value <= 31;
}

bool Cx::counts_as_day(std::size_t p) const {
  if (!is_day_number(p)) return false;
  // A dot or colon attached to the number, as in 5.30 or 5:30, points to a clock time or decimal,
  // and so does am/pm after it.
  if ((is_symbol(p + 1, '.') || is_symbol(p + 1, ':')) && tight(p + 1)) return false;
  return meridiem(p + 1).first == Meridiem::None;
}

// Returns the position after the year, or g itself when there is none. A comma is passed over only
// if a four-digit year follows, so in "5 March, call" it stays outside the phrase.
std::pair<std::size_t, std::optional<std::int64_t>> Cx::year_after(std::size_t g) const {
  std::size_t y = is_symbol(g, ',') ? g + 1 : g;
  if (is_number(y) && toks[y].digits == 4) return {y + 1, toks[y].value};
  const Tok* t = at(g);
  if (t && t->kind == TokKind::Symbol && !t->spaced && is_number(g + 1) && tight(g + 1)) {
    const Tok& n = toks[g + 1];
    // Two digits count from 2000 and need an attached apostrophe, hyphen or slash: "'25" gives
    // 2025, while a loose 25 isn't taken as a year.
    if (t->ch == '\'' && n.digits == 2) return {g + 2, 2000 + n.value};
    if ((t->ch == '-' || t->ch == '/') && n.digits == 4) return {g + 2, n.value};
    if ((t->ch == '-' || t->ch == '/') && n.digits == 2) return {g + 2, 2000 + n.value};
  }
  return {g, std::nullopt};
}

std::optional<Hit> Cx::month_date(std::size_t i) const {
  // Day first: "5 March", "5th of March", "5-Mar-2025".
  std::optional<std::pair<unsigned, std::size_t>> day;
  if (auto ord = ordinal(i)) {
    day = {{ord->n, ord->end}};
  } else if (counts_as_day(i)) {
    day = {{toks[i].value, i + 1}};
  }
  if (day) {
    std::size_t p = day->second;
    if (is(p, "of")) ++p;
    // The hyphen must touch both neighbours, as in "5-Mar"; a spaced dash separates phrases
    // instead.
    if (is_symbol(p, '-') && tight(p) && tight(p + 1)) ++p;
    if (is_word(p) && facts_[p].month) {
      std::uint8_t month = facts_[p].month->month;
      std::size_t q = p + 1;
      bool refused = false;
      if (is_symbol(q, '.') && tight(q)) {
        // A word attached to the dot makes this a name unless that word is the last token of the
        // text. In that case the dot is read as the abbreviation's.
        if (attached_word_after_dot(q) && q + 1 != toks.size() - 1) {
          refused = true;  // "5 jan.report …": a name, not a date
        } else {
          ++q;
        }
      }
      if (!refused) {
        auto [end, year] = year_after(q);
        return make_date(i, end, year.has_value(), year.value_or(0), month, day->first);
      }
    }
  }
  // Month first: "March 5", "Mar. 5th", "March the 5th, 2025".
  if (!is_word(i)) return std::nullopt;
  auto month = facts_[i].month;
  if (!month) return std::nullopt;
  std::size_t p = i + 1;
  if (is_symbol(p, '.') && tight(p)) ++p;
  if (is(p, "the")) ++p;
  unsigned d = 0;
  std::size_t q = 0;
  if (auto ord = ordinal(p)) {
    d = ord->n, q = ord->end;
  } else if (counts_as_day(p)) {
    d = toks[p].value, q = p + 1;
  } else {
    return std::nullopt;
  }
  // After a month word the number may count something else. A quantity or a unit, either next or
  // joined by a hyphen as in "5-min", therefore rules the date out.
  if (quantity_after(q)) return std::nullopt;
  std::size_t unit_at = is_symbol(q, '-') && tight(q) && tight(q + 1) ? q + 1 : q;
  if (is_word(unit_at) && facts_[unit_at].unit) return std::nullopt;
  auto [end, year] = year_after(q);
  return make_date(i, end, year.has_value(), year.value_or(0), month->month, d);
}

std::optional<Hit> Cx::numeric_date(std::size_t i) const {
  if (!is_number(i) || !tight(i + 1) || !is_number(i + 2) || !tight(i + 2)) return std::nullopt;
  char32_t sep = toks[i + 1].kind == TokKind::Symbol ? toks[i + 1].ch : 0;
  if (sep != '-' && sep != '.' && sep != '/') return std::nullopt;
  const Tok& a = toks[i];
  const Tok& b = toks[i + 2];
  // Returns month and then day. "7/3" gives month 3, day 7 when the day comes first, and month 7,
  // day 3 otherwise.
  auto day_month = [&](unsigned x, unsigned y) {
    return opts.day_first ? std::pair<unsigned, unsigned>{y, x} : std::pair<unsigned, unsigned>{x, y};
  };
  if (is_symbol(i + 3, sep) && tight(i + 3) && is_number(i + 4) && tight(i + 4)) {
    const Tok& c = toks[i + 4];
    // A four-digit first number means year, month, day whatever day_first says.
    if (a.digits == 4) {
      if (b.digits > 2 || c.digits > 2) return std::nullopt;
      return make_date(i, i + 5, true, a.value, b.value, c.value);
    }
    if (a.digits > 2 || b.digits > 2) return std::nullopt;
    std::int64_t year = 0;
    if (c.digits == 2) {
      year = 2000 + c.value;
    } else if (c.digits == 4) {
      year = c.value;
    } else {
      // The shape is clearly a date but the year has neither two nor four digits, so the whole
      // phrase is claimed as unusable.
      return single(i, i + 5, PUnusable{});
    }
    auto [month, day] = day_month(a.value, b.value);
    return make_date(i, i + 5, true, year, month, day);
  }
  // Two numbers alone form a date only with a slash, since "5.30" or "5-6" can be a time, decimal
  // or range. Quantities and the idiom "24/7" are left out too.
  if (sep != '/') return std::nullopt;
  if (quantity_after(i + 3)) return std::nullopt;
  if (a.value == 24 && b.value == 7) return std::nullopt;
  if (a.digits > 2 || b.digits > 2) return std::nullopt;
  auto [month, day] = day_month(a.value, b.value);
  return make_date(i, i + 3, false, 0, month, day);
}

Hit Cx::make_date(std::size_t start, std::size_t end, bool year_given, std::int64_t year, unsigned month,
                  unsigned day) const {
  // The range check must come before the narrowing casts: a month of 261 would wrap to 5 in eight
  // bits and pass as May.
  if (month < 1 || month > 12 || day < 1 || day > 31) return single(start, end, PUnusable{});
  auto m = static_cast<std::uint8_t>(month);
  auto d = static_cast<std::uint8_t>(day);
  if (year_given) {
    if (!holds_year(year)) return single(start, end, PUnusable{});
    auto date = Civil::make(static_cast<std::int32_t>(year), m, d);
    if (!date) return single(start, end, PUnusable{});
    return single(start, end, certain_date(*date));
  }
  // Without a year, the date is this year's if it is today or later, and otherwise next year's. On
  // 20 March, "5 January" is well over 31 days past, so next year is certain; "5 March" is 15 days
  // past, so next year is only a guess and both years are offered.
  auto u = Civil::make(today.year, m, d);
  if (u && !(*u < today)) return single(start, end, certain_date(*u));
  auto r = Civil::make(today.year + 1, m, d);
  // 29 February may exist in only one of the two years. It is unusable when next year is needed
  // but lacks the day.
  if (!r) return single(start, end, PUnusable{});
  if (!u) return single(start, end, certain_date(*r));
  std::int64_t past = day_count(today) - day_count(*u);
  if (past >= 32) return single(start, end, certain_date(*r));
  PDate piece = vague_date(*r);
  piece.alternatives = std::vector<Civil>{*u, *r};
  return single(start, end, piece);
}

std::optional<Hit> Cx::ordinal_day(std::size_t i, bool ordinal_alone, bool after_on) const {
  bool had_the = is(i, "the");
  std::size_t j = had_the ? i + 1 : i;
  unsigned n = 0;
  std::size_t p = 0;
  bool suffixed_number = false;
  if (auto ord = ordinal(j)) {
    n = ord->n, p = ord->end;
    // Tells "5th" from "fifth": without "the" or a prefix word only the form with digits is
    // accepted.
    suffixed_number = is_number(j);
  } else if (after_on && !had_the && counts_as_day(j)) {
    n = toks[j].value, p = j + 1;
  } else {
    return std::nullopt;
  }
  if (is(p, "of") && is_word(p + 1) && is(p + 2, "month")) {
    const std::string& x = toks[p + 1].text;
    Civil first{today.year, today.month, 1};
    if (x == "next") {
      first = add_months(first, 1);
    } else if (x != "this" && x != "the") {
      return std::nullopt;  // "the 5th of every month" is a repeat
    }
    auto d = Civil::make(first.year, first.month, static_cast<std::uint8_t>(n));
    if (!d || (x == "this" && *d < today)) return single(i, p + 3, PUnusable{});
    return single(i, p + 3, vague_date(*d));
  }
  // With "the" or a prefix word, what comes next must be able to follow a date. Otherwise the
  // ordinal may belong to a noun, as in "the 5th item".
  if (had_the || ordinal_alone) {
    if (!date_follower(p)) return std::nullopt;
  } else if (!(suffixed_number && (p >= toks.size() || toks[p].kind == TokKind::Symbol))) {
    return std::nullopt;
  }
  // Takes the first month that has the day and where it isn't past: on 10 April, "the 31st" skips
  // April and gives 31 May. The month is never stated, so the date is vague.
  Civil month{today.year, today.month, 1};
  for (int k = 0; k < 12; ++k, month = add_months(month, 1)) {
    auto d = Civil::make(month.year, month.month, static_cast<std::uint8_t>(n));
    if (d && !(*d < today)) return single(i, p, vague_date(*d));
  }
  return single(i, p, PUnusable{});
}

// ---- Day parts after a date, end-of, week, month and year phrases.

std::pair<std::vector<P>, std::size_t> Cx::part_after(std::size_t i) const {
  if (is_word(i)) {
    if (auto part = facts_[i].part) {
      // "morning at 9" becomes one time, with the day part choosing the half of the day. If the
      // clock has its own am/pm or day part, only the word is consumed and its default time is
      // used.
      auto reading = clock(i + 1, true);
      if (reading && reading->meridiem == Meridiem::None && !reading->part) {
        reading->part = *part;
        return {{time_from_reading(*reading)}, reading->end};
      }
      // The order must match the values of Part, which index this array.
      const Hm times[] = {opts.morning, opts.afternoon, opts.evening, opts.night};
      PTime piece;
      piece.part = *part;
      piece.at = times[static_cast<int>(*part)];
      return {{piece}, i + 1};
    }
  }
  if (auto [matched, end] = eod(i); matched) {
    PTime piece;
    // part stays unset, so parse groups this time with the bare ones and not with the day parts.
    piece.at = opts.end_of_day;
    return {{piece}, end};
  }
  return {{}, i};
}

std::optional<Hit> Cx::end_week_month_date(std::size_t i) const {
  std::size_t j = is(i, "the") ? i + 1 : i;
  Civil week_begin = week_start(today, opts.week_starts_monday);
  Civil month_last = last_day_of(today.year, today.month);
  Civil year_last{today.year, 12, 31};
  auto weekend = [&] {
    // On a Sunday the weekend is already running, so it means today instead of the Saturday six
    // days ahead. On a Saturday, WdWord::This gives today as well.
    if (weekday_of(today) == Weekday::Sunday) return Resolved{today, std::nullopt};
    return resolve_wd(Weekday::Saturday, WdWord::This);
  };
  if (is(j, "end") && is(j + 1, "of")) {
    std::size_t y = j + 2;
    std::string_view x;
    // x keeps the optional word and y moves past it. x stays empty for "end of month", which is
    // then treated like "this".
    if (any(y, {"this", "next", "the"})) x = toks[y++].text;
    if (is(y, "month")) {
      Civil last = x == "next" ? last_day_of(add_months(Civil{today.year, today.month, 1}, 1).year,
                                             add_months(Civil{today.year, today.month, 1}, 1).month)
                               : month_last;
      return single(i, y + 1, certain_date(last));
    }
    // Counted from the first day of this week: +6 is its last day and +13 the last day of the
    // next.
    if (is(y, "week")) return single(i, y + 1, vague_date(add_days(week_begin, x == "next" ? 13 : 6)));
    if (is(y, "year") && x != "next") return single(i, y + 1, certain_date(year_last));
    if ((x.empty() || x == "this") && is_word(y)) {
      if (auto month = facts_[y].month) {
        // A month earlier than the current one means next year: in June, "end of March" is next
        // year's. The current month stays in this year, as its last day can't be past.
        std::int32_t year = month->month < today.month ? today.year + 1 : today.year;
        return single(i, y + 1, certain_date(last_day_of(year, month->month)));
      }
    }
    return std::nullopt;
  }
  if (any(j, {"eom", "monthend"})) return single(i, j + 1, certain_date(month_last));
  if (is(j, "eow")) return single(i, j + 1, vague_date(add_days(week_begin, 6)));
  auto followed_by_end = [&](std::size_t k) -> std::optional<std::size_t> {
    if (is(k + 1, "end")) return k + 2;
    if (is_symbol(k + 1, '-') && tight(k + 1) && is(k + 2, "end") && tight(k + 2)) return k + 3;
    return std::nullopt;
  };
  if (is(j, "year")) {
    if (auto end = followed_by_end(j)) return single(i, *end, certain_date(year_last));
  }
  if (is(j, "month")) {
    if (auto end = followed_by_end(j)) return single(i, *end, certain_date(month_last));
  }
  if (is(j, "weekend")) return single(i, j + 1, vague_date(weekend().date));
  if (is(j, "this")) {
    if (is(j + 1, "week")) return single(i, j + 2, vague_date(week_end(today, opts.week_starts_monday)));
    // A whole year names no day to plan for, so the phrase is claimed as unusable.
    if (is(j + 1, "year")) return single(i, j + 2, PUnusable{});
    if (is(j + 1, "weekend")) return single(i, j + 2, vague_date(weekend().date));
  }
  if (is(j, "next")) {
    // A whole week or month is represented by its first day, marked vague.
    if (is(j + 1, "week")) return single(i, j + 2, vague_date(add_days(week_begin, 7)));
    if (is(j + 1, "month")) return single(i, j + 2, vague_date(add_months(Civil{today.year, today.month, 1}, 1)));
    if (is(j + 1, "weekend")) {
      PDate piece = resolved_piece(resolve_wd(Weekday::Saturday, WdWord::Next));
      // Stays uncertain even when resolve_wd offers no alternatives, because a weekend is more
      // than one day.
      piece.certain = false;
      return single(i, j + 2, piece);
    }
    if (is(j + 1, "year")) return single(i, j + 2, PUnusable{});
  }
  if (is(j, "coming") && is(j + 1, "weekend")) {
    return single(i, j + 2, vague_date(resolve_wd(Weekday::Saturday, WdWord::Coming).date));
  }
  if (is(j, "last") && any(j + 1, {"week", "month", "year"})) return single(i, j + 2, PUnusable{});
  return std::nullopt;
}

}  // namespace task_dates
