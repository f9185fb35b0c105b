// Quantities of time: amounts in tenths, lengths, reminder lead times and their phrases, and moments counted
// from now. Amounts are kept in tenths of a unit so that "1.5 hours" and "an hour and a half" stay exact.
#include "tasks/task_dates_rules.hpp"

#include <cstdlib>

#include "common/civil_days.hpp"
#include "common/time_zone.hpp"

namespace task_dates {
namespace {

bool usable_year(const Civil& date) { return holds_year(date.year); }

}  // namespace

std::optional<Amount> Cx::amount(std::size_t i, bool allow_a) const {
  if (is_number(i)) {
    const Tok& t = toks[i];
    // The digits after a decimal point belong to the number before it: "1.5 minutes" holds no 5 minutes.
    if (i >= 2 && tight(i) && is_symbol(i - 1, '.') && tight(i - 1) && is_number(i - 2)) return std::nullopt;
    if (t.digits > 4) return std::nullopt;
    std::uint32_t tenths = t.value * 10;
    if (is_symbol(i + 1, '.') && tight(i + 1) && is_number(i + 2) && tight(i + 2) && toks[i + 2].digits == 1) {
      return Amount{tenths + toks[i + 2].value, i + 3};
    }
    return Amount{tenths, i + 1};
  }
  if (is(i, "a") && is(i + 1, "couple") && is(i + 2, "of")) return Amount{20, i + 3};
  if (is(i, "couple") && is(i + 1, "of")) return Amount{20, i + 2};
  if (is(i, "a") && is(i + 1, "few")) return Amount{0, i + 2};
  if (any(i, {"few", "some", "several"})) return Amount{0, i + 1};
  if (is(i, "half") && any(i + 1, {"a", "an"})) return Amount{5, i + 2};
  if (is_word(i)) {
    if (auto v = facts_[i].num) {
      std::uint32_t value = *v;
      std::size_t end = i + 1;
      if (value >= 20 && value % 10 == 0) {
        std::size_t k = is_symbol(end, '-') && tight(end) ? end + 1 : end;
        if (is_word(k)) {
          if (auto ones = facts_[k].num; ones && *ones < 10) {
            value += *ones;
            end = k + 1;
          }
        }
      }
      return Amount{value * 10, end};
    }
  }
  if (allow_a && any(i, {"a", "an"})) return Amount{10, i + 1};
  return std::nullopt;
}

std::pair<bool, std::size_t> Cx::and_a_half(std::size_t i) const {
  if (is(i, "and") && is(i + 1, "a") && is(i + 2, "half")) return {true, i + 3};
  return {false, i};
}

std::optional<Quantity> Cx::quantity(std::size_t i, bool allow_a, bool read_half) const {
  auto amt = amount(i, allow_a);
  if (!amt) return std::nullopt;
  std::size_t p = skip_join(amt->end);
  if (!is_word(p)) return std::nullopt;
  auto unit = facts_[p].unit;
  if (!unit) return std::nullopt;
  Quantity q{amt->tenths, *unit, p + 1, amt->tenths == 0};
  if (auto [half, after] = and_a_half(q.end); half && read_half) q.tenths += 5, q.end = after;
  return q;
}

std::optional<std::pair<std::uint32_t, std::size_t>> Cx::duration(std::size_t i, bool allow_a) const {
  auto q = quantity(i, allow_a, true);
  if (!q || (q->unit != Unit::Minute && q->unit != Unit::Hour)) return std::nullopt;
  std::uint64_t factor = q->unit == Unit::Hour ? 60 : 1;
  if (q->vague || (q->tenths * factor) % 10 != 0) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(q->tenths * factor / 10), q->end};
}

std::optional<std::pair<Remind, std::size_t>> Cx::offset(std::size_t i) const {
  if (is(i, "the") && is(i + 1, "day") && any(i + 2, {"before", "earlier"})) {
    return std::pair{Remind{Remind::Kind::DayBefore, 0}, i + 3};
  }
  if (is(i, "at") && any(i + 1, {"that", "the"}) && is(i + 2, "time")) {
    return std::pair{Remind{Remind::Kind::AtTime, 0}, i + 3};
  }
  auto q = quantity(i, true, true);
  if (!q) return std::nullopt;
  std::uint64_t tenths = q->tenths;
  std::size_t end = q->end;
  if (any(end, {"before", "earlier", "prior", "ahead"})) {
    ++end;
  } else if (is(end, "in") && is(end + 1, "advance")) {
    end += 2;
  } else {
    return std::nullopt;
  }
  std::uint64_t factor = 0;
  switch (q->unit) {
    case Unit::Minute: factor = 1; break;
    case Unit::Hour: factor = 60; break;
    case Unit::Day: factor = 1440; break;
    case Unit::Week: factor = 10080; break;
    default: return std::nullopt;
  }
  if (q->unit == Unit::Day && tenths == 10) return std::pair{Remind{Remind::Kind::DayBefore, 0}, end};
  if (q->vague || (tenths * factor) % 10 != 0) return std::nullopt;
  return std::pair{Remind{Remind::Kind::Before, static_cast<std::int32_t>(tenths * factor / 10)}, end};
}

namespace {

// The real moment the wall-clock time `local_now` was said at. On the second pass of a repeated hour HH:MM reads as
// on the first, and only this computer's clock (`clock_at`, read about when the page read its own) tells the two
// apart: of the moments that read as `local_now`, the one nearest the clock, so that a page whose clock is a few
// minutes off still counts from the pass it is on. A wall time far from the clock, or said without it, stands for
// its first pass, as every wall time does. Read only for a counted moment.
std::optional<std::int64_t> moment_said(std::int64_t local_now, std::optional<std::int64_t> clock_at) {
  constexpr std::int64_t kNear = 30;    // how far off the computer's clock a page's may be and still name its pass
  constexpr std::int64_t kAround = 180;  // the offsets in force this near the clock give every reading of the time
  const auto first = time_zone::utc_of_local(local_now);
  if (!first || !clock_at) return first;
  const auto apart = [&](std::int64_t moment) { return std::llabs(moment - *clock_at); };
  std::optional<std::int64_t> nearest;
  for (const std::int64_t at : {*clock_at - kAround, *clock_at, *clock_at + kAround}) {
    const auto offset = time_zone::offset_at(at);
    if (!offset) continue;
    const std::int64_t moment = local_now - *offset;
    if (time_zone::offset_at(moment) != offset || apart(moment) > kNear) continue;  // not a reading of the time
    if (!nearest || apart(moment) < apart(*nearest)) nearest = moment;
  }
  return nearest ? nearest : first;
}

// The wall clock `minutes` real minutes after the moment `local_now` was said. A task keeps a wall-clock time only,
// which a repeated hour reads on its first pass: a landing on the second pass ("in 2 hours" at 00:30 on a night the
// clocks go back, 01:30 the second time) would ring an hour early, even before the moment it was said. It names the
// first wall-clock time that rings at or after the landing instead (the repeated hour's end), so a counted reminder
// may come late by the repeated part but never early. A zone that cannot be read counts on the wall clock.
std::int64_t landing_wall_clock(std::int64_t local_now, std::optional<std::int64_t> clock_at, std::int64_t minutes) {
  const auto now_utc = moment_said(local_now, clock_at);
  if (!now_utc) return local_now + minutes;
  const std::int64_t landing = *now_utc + minutes;
  std::int64_t wall = time_zone::wall_clock_of_utc(landing, 0);
  constexpr int kLongestRepeat = 24 * 60;
  for (int step = 0; step < kLongestRepeat; ++step, ++wall) {
    const auto rings = time_zone::utc_of_local(wall);
    if (!rings || *rings >= landing) break;
  }
  return wall;
}

}  // namespace

// A moment or day counted forward from now; one whose date leaves the years a task can hold is no use.
P Cx::counted(std::uint32_t tenths, Unit unit) const {
  if (tenths == 0) return PUnusable{};
  if (unit == Unit::Minute || unit == Unit::Hour) {
    std::uint64_t minutes = 0;
    if (unit == Unit::Minute) {
      if (tenths % 10 != 0) return PUnusable{};
      minutes = tenths / 10;
    } else {
      minutes = static_cast<std::uint64_t>(tenths) * 6;
    }
    const std::int64_t total = landing_wall_clock(day_count(today) * 1440 + now.hour * 60 + now.minute, clock_at,
                                                  static_cast<std::int64_t>(minutes));
    Civil day = civil_of(vx::floor_div(total, 1440));
    if (!usable_year(day)) return PUnusable{};
    const std::int64_t rest = vx::floor_mod(total, 1440);
    return PDateTime{day, Hm{static_cast<std::uint8_t>(rest / 60), static_cast<std::uint8_t>(rest % 60)}};
  }
  if (tenths % 10 != 0) return PUnusable{};
  std::int64_t n = tenths / 10;
  Civil day = today;
  switch (unit) {
    case Unit::Day: day = add_days(today, n); break;
    case Unit::Week: day = add_days(today, 7 * n); break;
    case Unit::Fortnight: day = add_days(today, 14 * n); break;
    case Unit::Month: day = add_months(today, static_cast<std::int32_t>(n)); break;
    case Unit::Year: day = add_months(today, static_cast<std::int32_t>(12 * n)); break;
    default: break;
  }
  if (!usable_year(day)) return PUnusable{};
  return certain_date(day);
}

std::optional<Hit> Cx::reminder_phrase(std::size_t i) const {
  auto none = [&](std::size_t end) { return single(i, end, PRemind{Remind{Remind::Kind::None, 0}}); };
  if (is(i, "do") && is(i + 1, "not") && is(i + 2, "remind")) return none(is(i + 3, "me") ? i + 4 : i + 3);
  if (any(i, {"dont", "don't"}) && is(i + 1, "remind")) return none(is(i + 2, "me") ? i + 3 : i + 2);
  if (any(i, {"no", "without"})) {
    std::size_t p = is(i + 1, "a") ? i + 2 : i + 1;
    if (any(p, {"alert", "reminder", "reminders"})) return none(p + 1);
  }
  std::size_t p = 0;
  if (any(i, {"remind", "notify", "ping", "alert"}) && is(i + 1, "me")) {
    p = i + 2;
  } else if (is(i, "reminder")) {
    p = is_symbol(i + 1, ':') ? i + 2 : i + 1;
  } else {
    return std::nullopt;
  }
  if (auto lead = offset(p)) return single(i, lead->second, PRemind{lead->first});
  if (any(p, {"to", "that", "about"})) ++p;
  return single(i, p, PRemindAsked{});
}

std::optional<Hit> Cx::bare_lead_time(std::size_t i) const {
  auto lead = offset(i);
  if (!lead) return std::nullopt;
  std::size_t e = lead->second;
  bool accepted = e >= toks.size() || toks[e].kind == TokKind::Symbol ||
                  any(e, {"it", "too", "and", "that", "also", "please"}) ||
                  (date_follower(e) && !any(e, {"to", "in", "on", "by", "for", "from", "after"})) || remind_words;
  if (!accepted) return std::nullopt;
  return single(i, e, PRemind{lead->first});
}

std::optional<Hit> Cx::for_length(std::size_t i) const {
  if (!is(i, "for")) return std::nullopt;
  auto length = duration(i + 1, true);
  if (!length) return std::nullopt;
  return single(i, length->second, PDuration{length->first});
}

std::optional<Hit> Cx::bare_length(std::size_t i) const {
  // A four-digit number before "hours" is a 24-hour clock ("1430 hours"), not a length.
  if (is_number(i) && toks[i].digits == 4 && any(i + 1, {"hr", "hrs", "hours"})) return std::nullopt;
  auto length = duration(i, false);
  if (!length) return std::nullopt;
  if (any(length->second, {"from", "prior", "ahead", "later", "hence", "before", "earlier", "ago"})) {
    return std::nullopt;
  }
  return single(i, length->second, PDuration{length->first});
}

std::optional<Hit> Cx::counted_forward(std::size_t i) const {
  std::size_t p = i + 1;
  if (is(p, "next")) {
    ++p;
  } else if (is(p, "the") && is(p + 1, "next")) {
    p += 2;
  }
  auto q = quantity(p, true, true);
  if (!q) return std::nullopt;
  std::size_t end = q->end;
  if (is_symbol(end, '\'') && is(end + 1, "time")) {
    end += 2;
  } else if (is(end, "time")) {
    ++end;
  }
  return single(i, end, counted(q->tenths, q->unit));
}

std::optional<Hit> Cx::counted_relative(std::size_t i) const {
  auto q = quantity(i, true, false);
  if (!q) return std::nullopt;
  std::size_t k = q->end;
  if (is(k, "ago")) return single(i, k + 1, PUnusable{});
  if (is(k, "from") && any(k + 1, {"now", "today"})) return single(i, k + 2, counted(q->tenths, q->unit));
  if (any(k, {"later", "hence"})) return single(i, k + 1, counted(q->tenths, q->unit));
  return std::nullopt;
}

}  // namespace task_dates
