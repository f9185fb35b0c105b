// The text-facing end of a parse: the recognised stretches with their kinds, the stretches that look like dates or
// times but gave nothing usable, and the title that is left once the understood phrases are taken out. All three
// are cut from the line's own bytes by the tokens' byte offsets.
#include <algorithm>
#include <optional>

#include "common/utf8.hpp"
#include "tasks/task_dates_driver.hpp"
#include "tasks/task_dates_rules.hpp"

namespace task_dates {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

// `at` is the byte offset in the line, kept so that stretches from different passes can be sorted
// into text order.
struct Leftover {
  std::size_t at;
  std::string text;
};

// Changes only A to Z and leaves all other bytes alone, so the result has the same length as the
// input and UTF-8 sequences stay whole.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The kind and certainty of a hit that does not clash.
std::pair<SpanKind, bool> span_kind(const Hit& hit) {
  // A hit without pieces still gets a kind, and it counts as certain.
  if (hit.parts.empty()) return {hit.deadline ? SpanKind::Deadline : SpanKind::Duration, true};
  bool certain = true, has_date = false, has_time = false, has_moment = false, has_repeat = false,
       has_remind = false, has_unusable = false;
  for (const auto& piece : hit.parts) {
    if (const auto* d = std::get_if<PDate>(&piece)) {
      has_date = true;
      // One uncertain piece makes the whole hit uncertain, and so does a date with alternatives.
      certain = certain && d->certain && !d->alternatives;
    } else if (const auto* t = std::get_if<PTime>(&piece)) {
      has_time = true;
      // A time taken from a day part is not certain, since its hour comes from the options and not
      // from the text.
      certain = certain && t->sure && !t->part;
    } else if (holds<PDateTime>(piece)) {
      has_moment = true;
    } else if (holds<PRepeat>(piece) || holds<PAfterDone>(piece)) {
      has_repeat = true;
    } else if (holds<PRemind>(piece) || holds<PRemindAsked>(piece)) {
      has_remind = true;
    } else if (holds<PUnusable>(piece)) {
      has_unusable = true;
      certain = false;
    }
  }
  // The order decides mixed hits: an unusable piece outranks everything, and a deadline outranks
  // the date and time inside it. A time range holds a time and a length, and comes out as Time
  // because Duration is the last resort.
  if (has_unusable) return {SpanKind::Unsure, certain};
  if (hit.deadline) return {SpanKind::Deadline, certain};
  if (has_repeat) return {SpanKind::Repeat, certain};
  if (has_remind) return {SpanKind::Remind, certain};
  if (has_moment || (has_date && has_time)) return {SpanKind::DateTime, certain};
  if (has_date) return {SpanKind::Date, certain};
  if (has_time) return {SpanKind::Time, certain};
  return {SpanKind::Duration, certain};
}

std::string_view trim_commas(std::string_view text) {
  while (!text.empty() && text.front() == ',') text.remove_prefix(1);
  while (!text.empty() && text.back() == ',') text.remove_suffix(1);
  return text;
}

// Two clashing phrases belong to one stretch when nothing but commas, "&", "or" or "and" stands between them.
bool joins_group(std::string_view between) {
  // White space is trimmed on both sides of the comma trim, so " , or " is reduced to "or".
  std::string_view core = utf8::trim_white_space(trim_commas(utf8::trim_white_space(between)));
  if (core.empty()) return true;
  std::string lowered = ascii_lower(core);
  return lowered == "&" || lowered == "or" || lowered == "and";
}

// Judges tokens that no hit covers, using the word facts and the kinds of the tokens before them.
// It holds references only, so the context and the kinds must outlive it.
class LeftoverScan {
 public:
  LeftoverScan(const Cx& cx, const std::vector<std::optional<SpanKind>>& kinds)
      : cx_(cx), toks_(cx.toks), kinds_(kinds) {}

  // The end of a leftover stretch starting at token i, or nothing.
  std::optional<std::size_t> at(std::size_t i) const {
    const Tok& t = toks_[i];
    if (t.kind == TokKind::Word) return word(i) ? std::optional<std::size_t>(i + 1) : std::nullopt;
    if (t.kind == TokKind::Number) return number(i);
    return std::nullopt;
  }

 private:
  bool kind_in(std::size_t j, std::initializer_list<SpanKind> kinds) const {
    return kinds_[j] && std::find(kinds.begin(), kinds.end(), *kinds_[j]) != kinds.end();
  }

  // Keeps names such as "sat.com" from being reported as a weekday or month.
  bool attached_name(std::size_t i) const {
    return cx_.is_symbol(i + 1, '.') && cx_.tight(i + 1) && cx_.is_word(i + 2) && cx_.tight(i + 2) &&
           !toks_[i + 2].text.empty();
  }

  bool word(std::size_t i) const {
    const std::string& w = toks_[i].text;
    const WordFacts& facts = cx_.facts(i);
    if (is_time_word(w)) return true;
    // "friday's" is reported, but a possessive on a short weekday form is not.
    if (w.size() >= 2 && w.ends_with("'s")) {
      std::string_view rest(w.data(), w.size() - 2);
      auto wd = weekday_word(rest);
      if ((wd && wd->form == WeekdayForm::Full) || rest == "yesterday" || rest == "tonight" || rest == "today" ||
          is_tomorrow(rest)) {
        return true;
      }
    }
    if (facts.weekday) {
      // A weekday of the ShortWord form counts only when the token's `upper` flag is set, as it
      // can also be an ordinary word.
      if (facts.weekday->form == WeekdayForm::ShortWord && !toks_[i].upper) return false;
      return !attached_name(i);
    }
    if (facts.month) {
      if (facts.month->also_word) return false;
      return !attached_name(i);
    }
    // Digits and number words both count, so "5 pm" and "five pm" are treated alike.
    bool number_before = i > 0 && (toks_[i - 1].kind == TokKind::Number ||
                                   (toks_[i - 1].kind == TokKind::Word && cx_.facts(i - 1).num));
    if ((w == "am" || w == "pm") && number_before) return true;
    if (auto unit = facts.unit) {
      if (i == 0) return false;
      const Tok& before = toks_[i - 1];
      if (before.kind != TokKind::Word) return number_before;
      if (before.text == "few" || before.text == "several" || before.text == "couple") return true;
      if (before.text == "next" || before.text == "last" || before.text == "this" || before.text == "coming") {
        // "next week" is reported and "next minute" is not. The comparison relies on Unit listing
        // its values from short to long.
        return *unit >= Unit::Day;
      }
      return number_before;
    }
    return false;
  }

  // A number is reported for one of two reasons: it stands right after a recognised time or date
  // (`near`), or it is joined to another number by "/" or ":" (`tight`). The first gives one
  // token, the second usually three.
  std::optional<std::size_t> number(std::size_t i) const {
    const Tok& t = toks_[i];
    std::uint32_t v = t.value;
    // Covers the second number of "at 5 or 6", where the token before the conjunction belongs to a
    // recognised time.
    bool after_conjunction = v <= 24 && i >= 2 && cx_.any(i - 1, {"and", "or"}) &&
                             kind_in(i - 2, {SpanKind::Time, SpanKind::DateTime, SpanKind::Deadline});
    // After a time, a number up to 59 may be minutes; after a date, only one up to 24 may be an
    // hour.
    bool context = (i > 0 && v <= 59 && kind_in(i - 1, {SpanKind::Time, SpanKind::DateTime, SpanKind::Deadline})) ||
                   (i > 0 && v <= 24 &&
                    kind_in(i - 1, {SpanKind::Date, SpanKind::Time, SpanKind::DateTime, SpanKind::Deadline})) ||
                   after_conjunction;
    bool follows_ok = i + 1 >= toks_.size() ||
                      (toks_[i + 1].kind == TokKind::Symbol && toks_[i + 1].ch != ':' && toks_[i + 1].ch != '/') ||
                      (after_conjunction && cx_.date_follower(i + 1));
    bool near = (t.digits == 1 || t.digits == 2) && t.spaced && context && follows_ok;
    bool tight = (cx_.is_symbol(i + 1, '/') || cx_.is_symbol(i + 1, ':')) && cx_.tight(i + 1) && cx_.tight(i + 2);
    // "24/7" and a pair followed by "%" are no dates or times.
    bool exempt = (v == 24 && t.digits == 2 && cx_.is_number(i + 2) && toks_[i + 2].value == 7 &&
                   toks_[i + 2].digits == 1) ||
                  cx_.is_symbol(i + 3, '%');
    if (tight && cx_.is_number(i + 2)) {
      // A pair before a measure word is a fraction or an amount, so only the `near` reason can
      // still report its first number.
      if (cx_.is_word(i + 3) && is_measure_word(toks_[i + 3].text)) {
        return near ? std::optional<std::size_t>(i + 1) : std::nullopt;
      }
      if (!near && exempt) return std::nullopt;
      // The exempt pair gets here only when it is also `near`, and then just its first number is
      // reported. Otherwise the stretch takes both numbers and the mark between them.
      return exempt ? i + 1 : i + 3;
    }
    return near ? std::optional<std::size_t>(i + 1) : std::nullopt;
  }

  const Cx& cx_;
  const std::vector<Tok>& toks_;
  const std::vector<std::optional<SpanKind>>& kinds_;
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so one pass always ends but can leave new matches:
  // ",,,," becomes ",,". That is why tidy_title repeats it until no pair is left.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// ", . ; : ! ? )" close up to the word before them. In single-spaced text one pass does it: taking out a space
// never puts another one before a mark.
std::string without_space_before_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    bool mark = c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')';
    if (mark && !out.empty() && out.back() == ' ') out.pop_back();
    out += c;
  }
  return out;
}

std::string single_spaced(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    char32_t c = utf8::decode(text, at);
    if (utf8::is_white_space(c)) {
      // A gap counts only once something has been written, and its space is added only before the
      // next character. Leading and trailing white space therefore vanish without a separate trim.
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out.append(text.substr(start, at - start));
  }
  return out;
}

// The length of the text without its trailing white space.
std::size_t end_without_white_space(std::string_view text) {
  std::size_t end = 0;
  // Scans forward by whole characters, because white space can take several bytes and cannot be
  // recognised by its last byte alone.
  for (std::size_t at = 0; at < text.size();) {
    if (!utf8::is_white_space(utf8::decode(text, at))) end = at;
  }
  return end;
}

// Cuts the removals out of the line, then cleans up what the cuts leave behind: double spaces,
// stray marks at the ends, a dangling conjunction and the opening word of a reminder.
std::string tidy_title(std::string_view text, std::vector<Range> removals, bool remind_asked) {
  std::sort(removals.begin(), removals.end());
  std::string joined;
  std::size_t cursor = 0;
  for (const auto& [start, end] : removals) {
    // A removal that starts inside an earlier one is skipped; start - cursor is unsigned and would
    // wrap to a huge length.
    if (start < cursor) continue;
    joined.append(text.substr(cursor, start - cursor));
    // The space keeps the words on both sides of a cut apart; single_spaced folds any surplus.
    joined += ' ';
    cursor = end;
  }
  joined.append(text.substr(cursor));

  std::string title = without_space_before_marks(single_spaced(joined));
  while (title.find(",,") != std::string::npos) replace_all(title, ",,", ",");
  auto trimmed_mark = [](char c) { return c == ' ' || c == ',' || c == '-' || c == ':' || c == ';'; };
  std::size_t begin = 0, end = title.size();
  while (begin < end && trimmed_mark(title[begin])) ++begin;
  while (end > begin && trimmed_mark(title[end - 1])) --end;
  title = title.substr(begin, end - begin);
  while (!title.empty() && title.back() == '.') title.pop_back();
  // Taking off the final dots can bare white space that the trim above did not reach.
  title.resize(end_without_white_space(title));

  // "Call or" becomes "Call". The space in the pattern means that a title consisting of just "or"
  // is kept.
  if (ascii_lower(title).ends_with(" or")) title.resize(title.size() - 3);
  if (ascii_lower(title).ends_with(" and")) title.resize(title.size() - 4);
  // "to call home" becomes "call home" when a reminder was asked for. At most one such opening
  // word is removed.
  if (remind_asked) {
    std::string lowered = ascii_lower(title);
    if (lowered.starts_with("to ")) {
      title.erase(0, 3);
    } else if (lowered.starts_with("about ")) {
      title.erase(0, 6);
    } else if (lowered.starts_with("that ")) {
      title.erase(0, 5);
    }
  }
  return title;
}

}  // namespace

// Works in passes: hits first, then the clash groups, then the tokens that no hit covered.
// Understood phrases are cut from the title, while unsure, clashing and leftover stretches stay in
// it and are also listed. `marks` must have an entry for each hit.
TextParts spans_and_title(std::string_view text, const std::vector<Tok>& toks, const std::vector<Hit>& hits,
                          const std::vector<HitMarks>& marks, bool remind_asked, const Cx& cx) {
  std::vector<bool> covered(toks.size(), false);
  std::vector<std::optional<SpanKind>> kinds(toks.size());
  std::vector<Range> clash_groups, removals;
  std::vector<Leftover> leftovers;
  TextParts out;
  // Turns a half-open token range into bytes. It reads toks[end - 1], so the range must not be
  // empty.
  auto byte_range = [&](std::size_t first, std::size_t end) { return Range{toks[first].start, toks[end - 1].end}; };
  auto slice = [&](Range r) { return std::string(text.substr(r.first, r.second - r.first)); };

  for (std::size_t k = 0; k < hits.size(); ++k) {
    const Hit& hit = hits[k];
    // A skipped hit leaves its tokens uncovered, so the leftover scan below can still report them.
    if (!marks[k].content || hit.end <= hit.start) continue;
    Range range = byte_range(hit.start, hit.end);
    for (std::size_t j = hit.start; j < hit.end; ++j) covered[j] = true;
    if (marks[k].clash) {
      for (std::size_t j = hit.start; j < hit.end; ++j) kinds[j] = SpanKind::Unsure;
      // The hits must come in text order, because the gap is measured from the end of the last
      // group to the start of this hit. Clashing "monday or tuesday" becomes one stretch.
      if (!clash_groups.empty() &&
          joins_group(text.substr(clash_groups.back().second, range.first - clash_groups.back().second))) {
        clash_groups.back().second = range.second;
      } else {
        clash_groups.push_back(range);
      }
      continue;
    }
    auto [kind, certain] = span_kind(hit);
    out.spans.push_back(Span{range.first, range.second, kind, certain});
    // The kinds of all hits are filled in before the scan runs, which needs them to judge a number
    // by its neighbours.
    for (std::size_t j = hit.start; j < hit.end; ++j) kinds[j] = kind;
    if (kind == SpanKind::Unsure) {
      leftovers.push_back({range.first, slice(range)});
    } else {
      removals.push_back(range);
    }
  }
  for (const auto& group : clash_groups) {
    out.spans.push_back(Span{group.first, group.second, SpanKind::Unsure, false});
    leftovers.push_back({group.first, slice(group)});
  }

  LeftoverScan scan(cx, kinds);
  for (std::size_t i = 0; i < toks.size();) {
    if (covered[i]) {
      ++i;
      continue;
    }
    auto end = scan.at(i);
    if (!end) {
      ++i;
      continue;
    }
    std::size_t e = std::min(*end, toks.size());
    Range range = byte_range(i, e);
    out.spans.push_back(Span{range.first, range.second, SpanKind::Unsure, false});
    leftovers.push_back({range.first, slice(range)});
    // Jumps past the whole stretch, so the second number of a joined pair is not reported again.
    i = e;
  }

  // The passes add their spans one after another, so sorting is needed to bring them into text
  // order.
  std::stable_sort(out.spans.begin(), out.spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::stable_sort(leftovers.begin(), leftovers.end(), [](const Leftover& a, const Leftover& b) { return a.at < b.at; });
  for (auto& leftover : leftovers) out.leftover.push_back(std::move(leftover.text));
  out.title = tidy_title(text, std::move(removals), remind_asked);
  return out;
}

}  // namespace task_dates
