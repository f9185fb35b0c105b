// Clock readings, time phrases, the time prefixes and time ranges.
#include <algorithm>

#include "tasks/task_dates_rules.hpp"

namespace task_dates {
namespace {

// Caps instead of wrapping, since a plain cast would turn 256 into 0, which is a valid hour.
std::uint8_t byte(std::uint32_t v) { return static_cast<std::uint8_t>(v > 255 ? 255 : v); }

int minutes_of(Hm t) { return t.hour * 60 + t.minute; }

PTime plain_time(Hm at, bool sure, std::optional<Part> part = std::nullopt) {
  PTime piece;
  piece.sure = sure;
  piece.part = part;
  piece.at = at;
  return piece;
}

}  // namespace

// Answers the position after the mark, or i with None. "a.m." is read as four tokens, and its last
// dot is taken only when it touches the "m", so "5 a.m" is understood as well.
std::pair<Meridiem, std::size_t> Cx::meridiem(std::size_t i) const {
  if (is(i, "am")) return {Meridiem::Am, i + 1};
  if (is(i, "pm")) return {Meridiem::Pm, i + 1};
  if (any(i, {"a", "p"}) && is_symbol(i + 1, '.') && tight(i + 1) && is(i + 2, "m")) {
    Meridiem m = toks[i].text == "a" ? Meridiem::Am : Meridiem::Pm;
    if (is_symbol(i + 3, '.') && tight(i + 3)) return {m, i + 4};
    return {m, i + 3};
  }
  return {Meridiem::None, i};
}

bool Cx::quantity_after(std::size_t i) const {
  return is_symbol(i, '%') || (is_word(i) && is_measure_word(toks[i].text));
}

// Reads one clock reading without settling which half of the day it means; apply_half does that
// later. With bare_ok false, a lone hour such as "5" is refused unless minutes, am/pm, "o'clock"
// or a day part show that it is a time.
std::optional<ClockReading> Cx::clock(std::size_t i, bool bare_ok) const {
  const Tok* t = at(i);
  if (!t) return std::nullopt;
  ClockReading r;
  // The hour after "half past" or "quarter to" goes up to 12, in digits or as a word.
  auto small_hour = [&](std::size_t j) -> std::optional<std::uint8_t> {
    if (is_number(j) && toks[j].digits <= 2 && toks[j].value >= 1 && toks[j].value <= 12) return byte(toks[j].value);
    if (is_word(j)) {
      if (auto v = facts_[j].num; v && *v <= 12) return byte(*v);
    }
    return std::nullopt;
  };
  if (t->kind == TokKind::Number) {
    // "1430 hrs" splits into 1430 / 100 = 14 and 1430 % 100 = 30. Any other number of more than
    // two digits is refused below.
    if (t->digits == 4 && any(i + 1, {"hr", "hrs", "hours"})) {
      r.hour = byte(t->value / 100);
      r.minute = byte(t->value % 100);
      r.clock24 = r.sure = true;
      r.end = i + 2;
      return r;  // a 24-hour clock: nothing after it is looked at
    }
    if (t->digits > 2) return std::nullopt;
    r.hour = byte(t->value);
    // A leading zero marks a 24-hour reading: "07" has two digits and the value 7, while "7" and
    // "10" stay undecided.
    r.clock24 = t->digits == 2 && t->value < 10;
    r.end = i + 1;
    bool colon = is_symbol(i + 1, ':'), dot = is_symbol(i + 1, '.');
    if ((colon || dot) && tight(i + 1) && is_number(i + 2) && tight(i + 2) && toks[i + 2].digits == 2) {
      // "5:30" is a clock by its colon, but "5.30" may be a decimal, so the dot counts only where
      // a bare hour is welcome or am/pm follows. Otherwise the reading stays at the hour alone.
      if (colon || bare_ok || meridiem(i + 3).first != Meridiem::None) {
        r.minute = byte(toks[i + 2].value);
        r.sure = true;
        r.end = i + 3;
        if (any(r.end, {"hrs", "hours"})) {
          r.clock24 = true;
          ++r.end;
        }
      }
    }
  } else if (any(i, {"half", "quarter"}) && any(i + 1, {"past", "to"})) {
    bool half = toks[i].text == "half";
    bool to = toks[i + 1].text == "to";
    if (half && to) return std::nullopt;
    auto hour = small_hour(i + 2);
    if (!hour) return std::nullopt;
    r.hour = *hour;
    // "quarter to 5" is stored as hour 5, minute 0 and the quarter_to flag; the fifteen minutes
    // are not taken off here.
    r.minute = half ? 30 : (to ? 0 : 15);
    r.quarter_to = to;
    r.sure = true;
    r.end = i + 3;
  } else if (t->kind == TokKind::Word) {
    auto v = facts_[i].num;
    if (!v || *v > 12) return std::nullopt;
    r.hour = byte(*v);
    r.end = i + 1;
  } else {
    return std::nullopt;
  }

  auto [m, after_m] = meridiem(r.end);
  if (m != Meridiem::None) {
    r.meridiem = m;
    r.sure = true;
    r.end = after_m;
  } else if (any(r.end, {"oclock", "o'clock"})) {
    r.sure = true;
    ++r.end;
  }
  // "8 tonight" also sets `today`, from which time() adds today's date to the hit.
  if (auto phrase = part_phrase(r.end)) {
    r.part = phrase->part;
    r.sure = true;
    r.today = phrase->today;
    r.end = phrase->end;
  }
  if (is(r.end, "sharp")) ++r.end;
  if (!r.part && !r.sure && !bare_ok) return std::nullopt;
  // These refusals hold even when bare_ok is true: "5%" is a quantity, and "5 hours" or "5-minute"
  // is a length. They come after the optional words above because they must look at whatever
  // follows the whole reading.
  if (quantity_after(r.end)) return std::nullopt;
  std::size_t unit_at = r.end;
  if (is_symbol(unit_at, '-') && tight(unit_at) && tight(unit_at + 1)) ++unit_at;
  if (is_word(unit_at) && facts_[unit_at].unit) return std::nullopt;
  return r;
}

// A reading that apply_half cannot settle becomes Unusable, so the phrase is still claimed. Where
// the half of the day was only implied, the piece is unsure and keeps the hour and minute as
// spoken.
P Cx::time_from_reading(ClockReading reading) const {
  auto settled = apply_half(reading);
  if (!settled) return PUnusable{};
  PTime piece = plain_time(settled->at, !settled->half_implied);
  if (settled->half_implied) piece.spoken = Spoken{reading.hour, reading.minute, reading.quarter_to};
  return piece;
}

std::optional<Hit> Cx::time(std::size_t i, bool bare_ok) const {
  if (is_number(i) && toks[i].digits == 2 && toks[i].value == 12) {
    // Midnight is set to 23:59 rather than 0:00, so together with a date it falls at the end of
    // that day.
    if (is(i + 1, "noon")) return single(i, i + 2, plain_time(Hm{12, 0}, true));
    if (is(i + 1, "midnight")) return single(i, i + 2, plain_time(Hm{23, 59}, true));
  }
  if (any(i, {"noon", "midday"})) return single(i, i + 1, plain_time(Hm{12, 0}, true));
  if (is(i, "midnight")) return single(i, i + 1, plain_time(Hm{23, 59}, true));
  if (any(i, {"after", "post"}) && is(i + 1, "lunch")) {
    return single(i, i + 2, plain_time(opts.afternoon, false, Part::Afternoon));
  }
  if (auto [matched, end] = eod(i); matched) return single(i, end, plain_time(opts.end_of_day, false));
  // Only "in the ..." and "at night" give a time here. A bare "morning" or "this morning" is not
  // answered by this branch.
  if ((is(i, "in") && is(i + 1, "the")) || (is(i, "at") && is(i + 1, "night"))) {
    if (auto phrase = part_phrase(i)) {
      // The part's numeric value is the index, so this order must match the order of the values in
      // Part.
      const Hm times[] = {opts.morning, opts.afternoon, opts.evening, opts.night};
      return single(i, phrase->end, plain_time(times[static_cast<int>(phrase->part)], false, phrase->part));
    }
  }
  auto reading = clock(i, bare_ok);
  if (!reading) return std::nullopt;
  Hit hit = single(i, reading->end, time_from_reading(*reading));
  // The date is added only beside a usable time; an Unusable piece stays alone.
  if (reading->today && holds<PTime>(hit.parts[0])) hit.parts.push_back(certain_date(today));
  return hit;
}

// After "for" the time must stand on its own: "for 5pm" is a hit that starts at "for", and "for 5"
// is none. After the other prefixes a bare hour is enough.
std::optional<Hit> Cx::time_prefix(std::size_t i) const {
  if (is(i, "for")) {
    auto hit = time(i + 1, false);
    if (hit) hit->start = i;
    return hit;
  }
  auto prefix_word = [&](std::size_t j) { return is_symbol(j, '@') || (is_word(j) && is_time_prefix_word(toks[j].text)); };
  auto deadline_word = [&](std::size_t j) { return is_word(j) && is_deadline_time_prefix(toks[j].text); };
  if (prefix_word(i)) {
    std::size_t p = i + 1;
    bool deadline = deadline_word(i);
    // Two prefixes may stand in a row, and a deadline word in either place makes the hit a
    // deadline.
    if (prefix_word(p)) {
      deadline = deadline || deadline_word(p);
      ++p;
    }
    if (auto hit = time(p, true)) {
      hit->start = i;
      hit->deadline = deadline;
      return hit;
    }
  }
  // Reached also when a prefix led to nothing, because the prefix word may itself open a time, as
  // in "at night".
  return time(i, false);
}

namespace {

// "5" and "5:30" are open; "5pm", "17" and "07" are not.
bool is_open(const ClockReading& r) {
  return r.meridiem == Meridiem::None && !r.part && r.hour >= 1 && r.hour <= 12 && !r.clock24;
}

// An open reading can be either half of the day (morning first); any other has its one settling.
std::vector<Hm> candidates(const ClockReading& r) {
  std::vector<Hm> out;
  if (is_open(r)) {
    for (Meridiem m : {Meridiem::Am, Meridiem::Pm}) {
      ClockReading half = r;
      half.meridiem = m;
      if (auto s = apply_half(half)) out.push_back(s->at);
    }
  } else if (auto s = apply_half(r)) {
    out.push_back(s->at);
  }
  return out;
}

std::optional<Hm> settled_with(ClockReading r, Meridiem m) {
  r.meridiem = m;
  if (auto s = apply_half(r)) return s->at;
  return std::nullopt;
}

// The start of a range whose first end is open and whose second is not.
std::optional<Hm> open_start(const ClockReading& first, const ClockReading& second, const std::vector<Hm>& firsts,
                             const std::vector<Hm>& seconds) {
  // The half named at the end is tried first for the start. "2 to 5pm" gives 14:00; for "9 to
  // 5pm", 21:00 is not before 17:00, so the other half gives 9:00.
  if (second.meridiem != Meridiem::None) {
    Hm end = seconds.front();
    Meridiem same = second.meridiem;
    Meridiem other = same == Meridiem::Am ? Meridiem::Pm : Meridiem::Am;
    for (Meridiem m : {same, other}) {
      if (auto s = settled_with(first, m); s && *s < end) return s;
    }
    return std::nullopt;
  }
  Hm end = seconds.front();
  // Without am/pm at the end, the start's own settling wins if it comes before the end; if not,
  // the latest candidate before the end does. Should the 7 of "7 to 17" settle at 19:00, the
  // fallback gives 7:00.
  if (auto own = apply_half(first); own && own->at < end) return own->at;
  std::optional<Hm> latest;
  for (Hm c : firsts) {
    if (c < end && (!latest || *latest < c)) latest = c;
  }
  return latest;
}

}  // namespace

// Reads both ends as clocks, settles the start, then takes the nearest later end. The hit holds
// the start time and a length in minutes, not the end time. "and" separates the ends only after
// "between".
std::optional<Hit> Cx::time_range(std::size_t i) const {
  bool at_prefix = false, wide = false, and_ok = false;
  std::size_t s = i;
  if (is(i, "at") || is_symbol(i, '@')) {
    at_prefix = true;
    ++s;
  } else if (is(i, "from")) {
    wide = true;
    ++s;
  } else if (is(i, "between")) {
    wide = and_ok = true;
    ++s;
  }
  auto first = clock(s, true);
  if (!first) return std::nullopt;
  std::size_t sep = first->end;
  if (!(is_symbol(sep, '-') || any(sep, {"to", "till", "until"}) || (and_ok && is(sep, "and")))) return std::nullopt;
  auto second = clock(sep + 1, true);
  if (!second) return std::nullopt;

  // "2-3" may be a score or a count, so without "from", "between" or a sure end it needs two plain
  // hours and either an "at" or a date beside it.
  bool confident = wide || first->sure || second->sure;
  if (!confident) {
    auto plain = [](const ClockReading& r) {
      return r.hour >= 1 && r.hour <= 12 && r.minute == 0 && !r.quarter_to && !r.clock24 &&
             r.meridiem == Meridiem::None && !r.part;
    };
    if (!plain(*first) || !plain(*second)) return std::nullopt;
    if (!at_prefix && !dated_beside(i, second->end)) return std::nullopt;
  }
  auto firsts = candidates(*first), seconds = candidates(*second);
  // An end that can be no time of day makes the whole range Unusable instead of leaving it to
  // later rules.
  if (firsts.empty() || seconds.empty()) return single(i, second->end, PUnusable{});

  std::optional<Hm> start;
  bool first_open = is_open(*first), second_open = is_open(*second);
  if (first_open && !second_open) {
    start = open_start(*first, *second, firsts, seconds);
  } else if (first_open) {
    if (auto own = apply_half(*first)) start = own->at;
  } else {
    start = firsts.front();
  }
  if (!start) return std::nullopt;
  std::optional<Hm> end;
  // Takes the smallest candidate strictly after the start: with the start at 9:00, "5" becomes
  // 17:00 and the length 480. A range past midnight, such as "10pm to 2am", finds no later end and
  // is refused, so the length is always positive.
  for (Hm c : seconds) {
    if (*start < c && (!end || c < *end)) end = c;
  }
  if (!end) return std::nullopt;
  int length = minutes_of(*end) - minutes_of(*start);
  // Ten hours is the limit for a range that nothing but its numbers suggests.
  if (length > 600 && !confident) return std::nullopt;

  PTime piece = plain_time(*start, true);
  // With both ends open, the half of the day is a guess, so the start is unsure and keeps its
  // spoken form.
  if (first_open && second_open && !second->clock24) {
    piece.sure = false;
    piece.spoken = Spoken{first->hour, first->minute, first->quarter_to};
  }
  Hit hit = single(i, second->end, piece);
  hit.parts.push_back(PDuration{static_cast<std::uint32_t>(length)});
  return hit;
}

}  // namespace task_dates
