/*
 * Turns a task's text into one settled result: due date and time, deadline, duration, reminder,
 * repeat and title. parse tokenizes the text, scans it from left to right for phrases, and marks
 * which of them belong to a deadline. It then sorts their pieces into a due group and a deadline
 * group, and the settle functions reduce each group to one value or a conflict. Missing dates are
 * filled in from today and now, the due side first because a deadline with only a time borrows its
 * date. Conflicts and guesses end up in the unsure flag.
 */
#include "tasks/task_dates_driver.hpp"

#include <algorithm>

#include "tasks/task_dates_first.hpp"
#include "tasks/task_dates_rules.hpp"

namespace task_dates {
namespace {

// An empty spoken means the time is firm. When set, it keeps the hour as said, so that settle_time
// can choose the half of the day again once a day part is known.
struct BareTime {
  Hm at;
  std::optional<Spoken> spoken;
};
struct PartedTime {
  Hm at;
  Part part;
};

// The pieces gathered for one moment: the due moment or the deadline.
struct Group {
  std::vector<PDate> dates;
  std::vector<BareTime> bare;
  std::vector<PartedTime> parted;
  std::vector<PDateTime> moments;
};

// Apart from unusable_seen, which deadline phrases can set too, these are filled from due phrases
// only.
struct DueExtras {
  std::vector<std::uint32_t> lengths;
  std::vector<Remind> reminds;
  std::vector<Repeat> rules;
  std::optional<Civil> end_date;
  bool remind_asked = false;
  bool after_done_seen = false;
  bool unusable_seen = false;
};

bool is_moment_piece(const P& p) { return holds<PDate>(p) || holds<PTime>(p) || holds<PDateTime>(p); }

bool all_moment_pieces(const Hit& hit) {
  // all_of is true for an empty list, so a hit without parts has to be excluded separately.
  return !hit.parts.empty() && std::all_of(hit.parts.begin(), hit.parts.end(), is_moment_piece);
}

bool brings_date(const Hit& hit) {
  return std::any_of(hit.parts.begin(), hit.parts.end(),
                     [](const P& p) { return holds<PDate>(p) || holds<PDateTime>(p); });
}
bool brings_time(const Hit& hit) {
  return std::any_of(hit.parts.begin(), hit.parts.end(),
                     [](const P& p) { return holds<PTime>(p) || holds<PDateTime>(p); });
}

bool has_repeat(const std::vector<Hit>& hits) {
  for (const auto& hit : hits) {
    for (const auto& p : hit.parts) {
      if (holds<PRepeat>(p)) return true;
    }
  }
  return false;
}

// Covers "deadline Friday", "deadline: Friday" and "deadline is Friday". The checks on start keep
// the unsigned subtraction from wrapping at the beginning of the text.
bool after_deadline_word(const Cx& cx, std::size_t start) {
  if (start >= 1 && cx.is(start - 1, "deadline")) return true;
  if (start >= 2 && cx.is(start - 2, "deadline") && (cx.is_symbol(start - 1, ':') || cx.is(start - 1, "is"))) {
    return true;
  }
  return false;
}

// Deadlines spread to the phrases that touch them: "by Friday at 5" is one deadline.
void spread_deadlines(const Cx& cx, std::vector<Hit>& hits) {
  std::size_t k = 0;
  while (k < hits.size()) {
    if (!hits[k].deadline) {
      ++k;
      continue;
    }
    bool has_date = brings_date(hits[k]), has_time = brings_time(hits[k]);
    std::size_t j = k + 1;
    for (; j < hits.size(); ++j) {
      const Hit& prev = hits[j - 1];
      Hit& hit = hits[j];
      // Each hit is compared with the one just before it, so a deadline can pass along a chain of
      // phrases that touch or have a comma, "and", "or" or "&" between them.
      bool touches = hit.start == prev.end;
      bool conjunction = false;
      if (!touches && hit.start == prev.end + 1) {
        std::size_t between = prev.end;
        if (cx.is_symbol(between, ',')) {
          touches = true;
        } else if (cx.any(between, {"and", "or"}) || cx.is_symbol(between, '&')) {
          touches = conjunction = true;
        }
      }
      if (!touches || hit.deadline || !all_moment_pieces(hit)) break;
      // A second date or time starts something new unless a conjunction joins it. In "by Friday at
      // 5" the time is new and joins; in "by Friday, Monday" the second date ends the run; in "by
      // Friday or Monday" both become deadlines and later conflict.
      if (!conjunction && ((has_date && brings_date(hit)) || (has_time && brings_time(hit)))) break;
      hit.deadline = true;
      has_date = has_date || brings_date(hit);
      has_time = has_time || brings_time(hit);
    }
    k = j;
  }
}

// The ranges overlap on purpose of use, not by hour alone: 18:00 fits afternoon, evening and
// night, while 03:00 fits morning and night.
bool fits_part(Hm t, Part p) {
  switch (p) {
    case Part::Afternoon:
    case Part::Evening: return t.hour >= 12;
    case Part::Morning: return t.hour <= 11;
    case Part::Night: return t.hour < 5 || t.hour >= 17;
  }
  return true;
}

// half is set when the time rests on an assumed half of the day. time can be filled even when
// conflict is set, so the caller has to check conflict first.
struct SettledTime {
  std::optional<Hm> time;
  bool conflict = false;
  bool half = false;
};

SettledTime settle_time(const Group& g) {
  std::vector<Hm> bare;
  for (const auto& b : g.bare) bare.push_back(b.at);
  std::sort(bare.begin(), bare.end());
  // unique drops only neighbouring equals, hence the sort. The same time said twice is then no
  // conflict.
  bare.erase(std::unique(bare.begin(), bare.end()), bare.end());
  std::vector<Part> parts;
  for (const auto& p : g.parted) {
    if (std::find(parts.begin(), parts.end(), p.part) == parts.end()) parts.push_back(p.part);
  }
  SettledTime out;
  out.conflict = bare.size() >= 2 || parts.size() >= 2;
  if (bare.empty()) {
    if (parts.size() == 1) out.time = g.parted.front().at;
    return out;
  }
  if (bare.size() >= 2) return out;
  Hm t = bare.front();
  // One firm mention is enough to settle the half of the day. A day part is then only checked
  // against it: 09:00 with "evening" is a conflict.
  bool stated = std::any_of(g.bare.begin(), g.bare.end(), [](const BareTime& b) { return !b.spoken; });
  if (stated) {
    out.time = t;
    if (!parts.empty() && !fits_part(t, parts.front())) out.conflict = true;
    return out;
  }
  if (parts.empty()) {
    out.time = t;
    out.half = true;
    return out;
  }
  // The hour was said without its half, and a day part was found elsewhere in the text. apply_half
  // runs again with both, and the earlier reading t is kept if that gives nothing.
  const Spoken& spoken = *g.bare.front().spoken;
  ClockReading reading;
  reading.hour = spoken.hour;
  reading.minute = spoken.minute;
  reading.quarter_to = spoken.quarter_to;
  reading.part = parts.front();
  auto settled = apply_half(reading);
  out.time = settled ? settled->at : t;
  return out;
}

struct SettledDate {
  std::optional<Civil> date;
  std::optional<std::vector<Civil>> alternatives;
  bool conflict = false;
};

SettledDate settle_date(const Group& g) {
  std::vector<Civil> dates;
  for (const auto& d : g.dates) dates.push_back(d.date);
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  SettledDate out;
  if (dates.size() >= 2) {
    out.conflict = true;
  } else if (dates.size() == 1) {
    out.date = dates.front();
    // Alternatives survive only if every mention of the date is in doubt; one mention without them
    // settles it.
    bool all_alternatives =
        std::all_of(g.dates.begin(), g.dates.end(), [](const PDate& d) { return d.alternatives.has_value(); });
    if (all_alternatives) out.alternatives = g.dates.front().alternatives;
  }
  return out;
}

// Moments aren't sorted, so only equal ones next to each other are merged.
std::vector<PDateTime> without_repeats(std::vector<PDateTime> moments) {
  moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
  return moments;
}

void sort_days(std::vector<Weekday>& days) {
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
}

}  // namespace

Found parse(std::string_view text, Civil today, Hm now, const ParseOptions& options,
            std::optional<std::int64_t> clock_at) {
  std::vector<Tok> toks = tokenize(text);
  bool remind_words = std::any_of(toks.begin(), toks.end(), [](const Tok& t) {
    return t.text == "ping" || t.text == "alert" || t.text == "remind" || t.text == "notify" || t.text == "reminder";
  });
  Cx cx(toks, options, today, now, remind_words, clock_at);

  std::vector<Hit> hits;
  for (std::size_t i = 0; i < toks.size();) {
    auto hit = cx.try_at(i);
    // A hit that doesn't move past i is treated as no hit, which guarantees that the loop ends.
    // Jumping to the hit's end keeps the phrases from overlapping, and their text order is what
    // spread_deadlines relies on.
    if (!hit || hit->end <= i) {
      ++i;
      continue;
    }
    i = hit->end;
    hits.push_back(std::move(*hit));
  }

  bool repeat = has_repeat(hits);
  if (repeat) {
    // A repeating task takes no separate deadline: in "every Friday by 5" the time becomes the due
    // time.
    for (auto& hit : hits) hit.deadline = false;
  } else {
    for (auto& hit : hits) {
      if (all_moment_pieces(hit) && after_deadline_word(cx, hit.start)) hit.deadline = true;
    }
    spread_deadlines(cx, hits);
  }

  std::vector<HitMarks> marks(hits.size());
  std::vector<bool> main_keep(hits.size()), deadline_keep(hits.size());
  for (std::size_t k = 0; k < hits.size(); ++k) {
    // A phrase that only says "after done" has no meaning without a repeat, so it doesn't count as
    // content then.
    marks[k].content = repeat || std::any_of(hits[k].parts.begin(), hits[k].parts.end(),
                                             [](const P& p) { return !holds<PAfterDone>(p); });
    main_keep[k] = marks[k].content && !hits[k].deadline;
    deadline_keep[k] = marks[k].content && hits[k].deadline;
  }
  // Due and deadline times are checked for clashes separately, so a due time and a different
  // deadline time don't disturb each other.
  auto main_clash = clashing_times(hits, main_keep);
  auto deadline_clash = clashing_times(hits, deadline_keep);
  for (std::size_t k = 0; k < hits.size(); ++k) marks[k].clash = hits[k].deadline ? deadline_clash[k] : main_clash[k];

  Group due, deadline;
  DueExtras extras;
  for (std::size_t k = 0; k < hits.size(); ++k) {
    if (!marks[k].content || marks[k].clash) continue;
    Group& group = hits[k].deadline ? deadline : due;
    for (const auto& piece : hits[k].parts) {
      if (const auto* d = std::get_if<PDate>(&piece)) {
        // In a repeat, an "until" date ends the series and must not enter the due group, where it
        // would be taken as the start.
        if (!hits[k].deadline && d->until && repeat) {
          extras.end_date = d->date;
        } else {
          group.dates.push_back(*d);
        }
      } else if (const auto* t = std::get_if<PTime>(&piece)) {
        if (t->part) {
          group.parted.push_back({t->at, *t->part});
        } else {
          group.bare.push_back({t->at, t->spoken});
        }
      } else if (const auto* m = std::get_if<PDateTime>(&piece)) {
        group.moments.push_back(*m);
      } else if (holds<PUnusable>(piece)) {
        extras.unusable_seen = true;
      } else if (hits[k].deadline) {
        continue;
      } else if (const auto* length = std::get_if<PDuration>(&piece)) {
        extras.lengths.push_back(length->minutes);
      } else if (const auto* rule = std::get_if<PRepeat>(&piece)) {
        extras.rules.push_back(rule->rule);
      } else if (const auto* choice = std::get_if<PRemind>(&piece)) {
        extras.reminds.push_back(choice->choice);
      } else if (holds<PRemindAsked>(piece)) {
        extras.remind_asked = true;
      } else if (holds<PAfterDone>(piece)) {
        extras.after_done_seen = true;
      }
    }
  }

  Found found;
  bool other_conflict = false, deadline_conflict = false, due_roll_half = false, deadline_roll_half = false;

  SettledDate due_date = settle_date(due);
  bool date_conflict = due_date.conflict;
  found.due_date = due_date.date;
  if (found.due_date) found.ambiguous = due_date.alternatives;

  SettledTime due_time = settle_time(due);
  bool time_conflict = due_time.conflict;
  found.due_time = due_time.time;
  bool due_half = due_time.half;

  auto moments = without_repeats(due.moments);
  // A full moment is used only if no separate time was found and any separate date agrees with it.
  // Otherwise it counts as a conflict and the separate values stand.
  if (moments.size() == 1 && !found.due_time && !time_conflict && !date_conflict &&
      (!found.due_date || *found.due_date == moments.front().date)) {
    found.due_date = moments.front().date;
    found.due_time = moments.front().at;
  } else if (!moments.empty()) {
    other_conflict = true;
  }

  std::vector<std::uint32_t> lengths = extras.lengths;
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  if (lengths.size() == 1) found.duration_min = lengths.front();
  if (lengths.size() >= 2) other_conflict = true;

  std::vector<Remind> reminds = extras.reminds;
  reminds.erase(std::unique(reminds.begin(), reminds.end()), reminds.end());
  // A request to be reminded that names no time means a reminder at the task's own time.
  if (reminds.empty() && extras.remind_asked) found.remind = Remind{Remind::Kind::AtTime, 0};
  if (reminds.size() == 1) found.remind = reminds.front();
  if (reminds.size() >= 2) other_conflict = true;

  std::optional<Repeat> rule;
  for (const auto& next : extras.rules) {
    if (!rule) {
      rule = next;
    } else if (rule->kind == Repeat::Weekly && next.kind == Repeat::Weekly && rule->every == next.every) {
      rule->days.insert(rule->days.end(), next.days.begin(), next.days.end());
      sort_days(rule->days);
    } else if (!(next == *rule)) {
      other_conflict = true;
    }
  }

  // settle_time may return a time together with a conflict, so it is dropped here, before it can
  // attract a default date.
  if (time_conflict) found.due_time.reset();
  if (date_conflict) {
    found.due_date.reset();
    found.ambiguous.reset();
  }

  if (!rule) {
    if (!found.due_date && !date_conflict && !extras.unusable_seen && due.moments.empty() && found.due_time) {
      // A time alone means its next occurrence: at 15:00, "16:00" is today and "14:00" tomorrow. A
      // time equal to now counts as over. Rolling forward on an assumed half of the day makes the
      // result unsure.
      if (now < *found.due_time) {
        found.due_date = today;
      } else {
        found.due_date = add_days(today, 1);
        found.rolled_forward = true;
        due_roll_half = due_half;
      }
    }
  } else {
    Repeat r = *rule;
    if (extras.after_done_seen) r.after_done = true;
    r.until = extras.end_date;
    if (!date_conflict) {
      bool had_date = found.due_date.has_value();
      Civil start = found.due_date.value_or(today);
      // The rule's gaps are filled from the start date: a weekly rule without days, set on a
      // Wednesday with no date given, repeats on Wednesdays.
      if ((r.kind == Repeat::Weekly || r.kind == Repeat::MonthlyNth) && r.days.empty()) r.days = {weekday_of(start)};
      if ((r.kind == Repeat::MonthlyDay || r.kind == Repeat::Yearly) && !r.month_day) r.month_day = start.day;
      if (auto first = first_on_or_after(r, start)) {
        // Today's occurrence may be over already: for a daily 09:00 at 10:00, the search starts
        // again from tomorrow. A date stated in the text isn't moved this way.
        if (!had_date && *first == today && found.due_time && !(now < *found.due_time)) {
          if (auto later = first_on_or_after(r, add_days(today, 1))) first = later;
          found.rolled_forward = true;
        }
        found.due_date = first;
      }
    }
    found.repeat = r;
  }

  SettledDate deadline_date = settle_date(deadline);
  if (deadline_date.conflict) deadline_conflict = true;
  found.deadline_date = deadline_date.date;
  if (found.deadline_date) found.deadline_ambiguous = deadline_date.alternatives;
  SettledTime deadline_time = settle_time(deadline);
  bool deadline_time_conflict = deadline_time.conflict;
  if (deadline_time_conflict) deadline_conflict = true;
  found.deadline_time = deadline_time_conflict ? std::nullopt : deadline_time.time;
  bool deadline_half = deadline_time.half;
  auto deadline_moments = without_repeats(deadline.moments);
  if (deadline_moments.size() == 1 && !found.deadline_time && !deadline_time_conflict && !deadline_date.conflict) {
    if (!found.deadline_date || *found.deadline_date == deadline_moments.front().date) {
      found.deadline_date = deadline_moments.front().date;
      found.deadline_time = deadline_moments.front().at;
    } else {
      deadline_conflict = true;
    }
  } else if (!deadline_moments.empty()) {
    deadline_conflict = true;
  }
  if (!found.deadline_date) {
    // A deadline with only a time uses the due date, which is why the due side must be settled
    // first. Without one it takes today or tomorrow, as a due time does. If the deadline is in
    // conflict or an unusable phrase was seen, the time is dropped, as it would have no date.
    if (found.deadline_time && !deadline_conflict && !extras.unusable_seen) {
      if (found.due_date) {
        found.deadline_date = found.due_date;
      } else if (now < *found.deadline_time) {
        found.deadline_date = today;
      } else {
        found.deadline_date = add_days(today, 1);
        found.rolled_forward = true;
        deadline_roll_half = deadline_half;
      }
    } else {
      found.deadline_time.reset();
    }
  }

  // Reported only if the time is still there, since a conflict may have removed it.
  found.half_implied = due_half && found.due_time.has_value();
  found.deadline_half_implied = deadline_half && found.deadline_time.has_value();

  TextParts text_parts = spans_and_title(text, toks, hits, marks, extras.remind_asked, cx);
  found.spans = std::move(text_parts.spans);
  found.leftover = std::move(text_parts.leftover);
  found.title = std::move(text_parts.title);

  // Text in leftover also makes the result unsure, even when all values were settled without
  // conflict.
  found.unsure = due_roll_half || deadline_conflict || deadline_roll_half || date_conflict || extras.unusable_seen ||
                 other_conflict || time_conflict || !found.leftover.empty();
  return found;
}

}  // namespace task_dates
