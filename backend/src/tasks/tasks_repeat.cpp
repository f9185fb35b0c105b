/*
 * Converts repeat rules between JSON, the Repeat struct and the repeat_rule table, and checks
 * them. Reading JSON settles only the types of the fields; normalise_repeat judges the values,
 * fills gaps from the first date and drops fields the kind does not use. Neither insert_repeat nor
 * load_repeat checks values, so a rule has to be normalised before it is stored. Weekdays are
 * numbers from 0 for Monday to 6 for Sunday in code, and comma-separated three-letter words in
 * text.
 */
#include "tasks/tasks_repeat.hpp"

#include <algorithm>
#include <array>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "library/insights.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {
namespace {

constexpr const char* kUnknownRepeat = "That repeat is not one the app knows.";
// The position is the weekday number, so the order must stay Monday first.
constexpr std::array<const char*, 7> kDayWords = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// repeat_from_json addresses these keys by position, so a change of order here needs the same
// change there.
constexpr std::array<const char*, 8> kKeys = {"id",  "kind", "every",  "byDay",
                                              "monthDay", "nth", "anchor", "untilDate"};

[[noreturn]] void unknown_repeat() { throw vx::Failure(kUnknownRepeat); }

// Only the first three letters count, in either case: "Tuesday" and "TUE" both give 1. Shorter
// pieces give nothing.
std::optional<int> day_of_word(std::string_view piece) {
  if (piece.size() < 3) return std::nullopt;
  std::string head(piece.substr(0, 3));
  for (char& c : head) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (int day = 0; day < 7; ++day) {
    if (head == kDayWords[day]) return day;
  }
  return std::nullopt;
}

// The one weekday of a monthly_nth rule: the given one, or the first date's.
std::string single_day(const std::optional<std::string>& by_day, std::int64_t first_day) {
  // parse_days merges repeated days, so "mon,Monday" still passes as one day.
  const std::vector<int> days = parse_days(by_day.value_or(""));
  if (days.size() > 1) unknown_repeat();
  return day_word(days.empty() ? weekday(first_day) : days.front());
}

}  // namespace

// The weekday must be 0 to 6; the index is not checked.
const char* day_word(int weekday) { return kDayWords[static_cast<std::size_t>(weekday)]; }

// Gives the days in week order without duplicates: "Fri, mon,,friday" becomes {0, 4}. Empty pieces
// are skipped, and one unknown word refuses the whole text.
std::vector<int> parse_days(std::string_view text) {
  std::array<bool, 7> seen{};
  std::size_t start = 0;
  // The last piece sets `start` to size + 1, which ends the loop. A trailing comma leaves `start`
  // equal to size and costs one more pass over an empty piece.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = utf8::trim_white_space(text.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    const auto day = day_of_word(piece);
    if (!day) unknown_repeat();
    seen[static_cast<std::size_t>(*day)] = true;
  }
  std::vector<int> days;
  for (int day = 0; day < 7; ++day) {
    if (seen[static_cast<std::size_t>(day)]) days.push_back(day);
  }
  return days;
}

// For callers that must not fail on an unreadable day list: it counts as no days.
std::vector<int> days_or_none(const std::optional<std::string>& text) {
  if (!text) return {};
  try {
    return parse_days(*text);
  } catch (const vx::Failure&) {
    return {};
  }
}

// Keeps the order it is given; the list from parse_days therefore yields one fixed spelling, such
// as "mon,fri".
std::string days_text(const std::vector<int>& days) {
  std::string out;
  for (int day : days) {
    if (!out.empty()) out += ',';
    out += day_word(day);
  }
  return out;
}

Repeat repeat_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "Repeat", kKeys.size());
  Repeat rule;
  // A missing field is read as if it were null. The null value is static because the lambda
  // returns a reference to it.
  auto optional_field = [&](std::size_t at) -> const vx::json& {
    static const vx::json null_value;
    const vx::json* found = fields.find(at, kKeys[at]);
    return found ? *found : null_value;
  };
  rule.id = json_read::opt_integer(optional_field(0));
  rule.kind = json_read::text(fields.require(1, kKeys[1]));
  // `every` and, below, `anchor` are assigned only when present, so otherwise the defaults of
  // Repeat stand.
  if (const vx::json* every = fields.find(2, kKeys[2])) rule.every = json_read::integer(*every);
  rule.by_day = json_read::opt_text(optional_field(3));
  rule.month_day = json_read::opt_integer(optional_field(4));
  rule.nth = json_read::opt_integer(optional_field(5));
  if (const vx::json* anchor = fields.find(6, kKeys[6])) rule.anchor = json_read::text(*anchor);
  rule.until_date = json_read::opt_text(optional_field(7));
  return rule;
}

vx::ordered_json repeat_to_json(const Repeat& rule) {
  vx::ordered_json out;
  out["id"] = vx::or_null(rule.id);
  out["kind"] = rule.kind;
  out["every"] = rule.every;
  out["byDay"] = vx::or_null(rule.by_day);
  out["monthDay"] = vx::or_null(rule.month_day);
  out["nth"] = vx::or_null(rule.nth);
  out["anchor"] = rule.anchor;
  out["untilDate"] = vx::or_null(rule.until_date);
  return out;
}

// Returns a new rule and leaves the given one alone. A weekly rule without days whose first date
// is a Wednesday gets "wed".
Repeat normalise_repeat(const Repeat& rule, std::string_view first_date) {
  const auto first_day = day_number(first_date);
  if (!first_day) throw vx::Failure("That date is not a real date.");
  if (rule.every < 1 || rule.every > 365) unknown_repeat();

  // Starting blank means that only checked fields get through: a month day sent with a weekly rule
  // is dropped, and the id is not carried over.
  Repeat out;
  out.every = rule.every;
  const std::string_view anchor = utf8::trim_white_space(rule.anchor);
  if (anchor.empty()) {
    out.anchor = "catch_up";
  } else if (anchor == "fixed" || anchor == "catch_up" || anchor == "after_done") {
    out.anchor = std::string(anchor);
  } else {
    unknown_repeat();
  }
  out.until_date = clean_date(rule.until_date);
  // This is a text comparison, which needs both dates in the same year-first, zero-padded form.
  // Ending on the first date itself is allowed.
  if (out.until_date && *out.until_date < first_date) throw vx::Failure("That repeat ends before it starts.");

  const std::string_view kind = utf8::trim_white_space(rule.kind);
  out.kind = std::string(kind);
  if (kind == "daily" || kind == "weekdays" || kind == "yearly") {
    // No day fields.
  } else if (kind == "weekly") {
    std::vector<int> days = parse_days(rule.by_day.value_or(""));
    if (days.empty()) days.push_back(weekday(*first_day));
    out.by_day = days_text(days);
  } else if (kind == "monthly_day") {
    // Without a month day, the first date's day of the month is used.
    const std::int64_t day = rule.month_day.value_or(insights::parse_day(first_date)->day);
    if (day != -1 && (day < 1 || day > 31)) unknown_repeat();
    out.month_day = day;
  } else if (kind == "monthly_nth") {
    out.by_day = single_day(rule.by_day, *first_day);
    // The default is which occurrence of its weekday the first date is: day 17 gives (17 - 1) / 7
    // + 1 = 3, and day 29 gives 5.
    const std::int64_t nth = rule.nth.value_or((insights::parse_day(first_date)->day - 1) / 7 + 1);
    if (nth != -1 && (nth < 1 || nth > 5)) unknown_repeat();
    out.nth = nth;
  } else {
    unknown_repeat();
  }
  return out;
}

std::optional<Repeat> load_repeat(sqlite3* db, std::int64_t id) {
  sql::Statement select(
      db, "SELECT id, kind, every, by_day, month_day, nth, anchor, until_date FROM repeat_rule WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  // The values are placed by position, so the SELECT's column order and the member order of Repeat
  // must stay in step.
  return Repeat{select.integer(0),     select.text(1),        select.integer(2), select.optional_text(3),
                select.optional_integer(4), select.optional_integer(5), select.text(6),    select.optional_text(7)};
}

// Ignores rule.id; the table assigns a new one.
std::int64_t insert_repeat(sqlite3* db, const Repeat& rule) {
  sql::Statement insert(db,
                        "INSERT INTO repeat_rule (kind, every, by_day, month_day, nth, anchor, until_date) VALUES "
                        "(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  insert.bind(1, rule.kind).bind(2, rule.every).bind(3, rule.by_day).bind(4, rule.month_day).bind(5, rule.nth);
  insert.bind(6, rule.anchor).bind(7, rule.until_date);
  insert.run();
  // Must directly follow the insert, as another insert on this connection would change the answer.
  return sqlite3_last_insert_rowid(db);
}

}  // namespace tasks
