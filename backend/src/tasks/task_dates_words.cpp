/*
 * Holds the word tables of the when-phrase grammar, the lookups over them, and two decisions about
 * clock times. A lookup scans a constexpr array and returns the row's meaning as an optional, or a
 * bool where the table is a plain list; the *_texts functions hand out the spellings themselves as
 * spans. apply_half turns a clock reading into a 24-hour time, and clashing_times marks the hits
 * that hold a time when the kept ones disagree. The only state is the spelling arrays built on
 * first use, so the functions can be called in any order.
 */
#include "tasks/task_dates_words.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace task_dates {
namespace {

// Returns a pointer into the table, or null when no row matches. The tables live as long as the
// program, so the pointer does not dangle. The first matching row wins, so a second row with the
// same spelling would never be reached.
template <typename Entry, std::size_t N>
const Entry* find_entry(const std::array<Entry, N>& table, std::string_view text) {
  for (const auto& entry : table) {
    if (same_word(entry.text, text)) return &entry;
  }
  return nullptr;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view text) {
  return std::any_of(table.begin(), table.end(), [&](std::string_view entry) { return same_word(entry, text); });
}

struct MonthEntry {
  std::string_view text;
  MonthWord word;
};
// The flag belongs to the spelling and not to the month: "jan" has it and "january" does not,
// "june" has it and "jun" does not. A new spelling needs its own choice.
constexpr std::array<MonthEntry, 24> kMonths{{
    {"jan", {1, true}},       {"january", {1, false}},   {"feb", {2, false}},      {"february", {2, false}},
    {"mar", {3, true}},       {"march", {3, true}},      {"apr", {4, false}},      {"april", {4, false}},
    {"may", {5, true}},       {"jun", {6, false}},       {"june", {6, true}},      {"jul", {7, false}},
    {"july", {7, false}},     {"aug", {8, false}},       {"august", {8, false}},   {"sep", {9, false}},
    {"sept", {9, false}},     {"september", {9, false}}, {"oct", {10, false}},     {"october", {10, false}},
    {"nov", {11, false}},     {"november", {11, false}}, {"dec", {12, false}},     {"december", {12, false}},
}};

struct WeekdayEntry {
  std::string_view text;
  WeekdayWord word;
};
using W = Weekday;
using F = WeekdayForm;
// Several rows share a weekday and differ in form, which also goes by spelling: "wed" is ShortWord
// while "weds" is Short.
constexpr std::array<WeekdayEntry, 25> kWeekdays{{
    {"monday", {W::Monday, F::Full}},          {"mondays", {W::Monday, F::Plural}},
    {"mon", {W::Monday, F::ShortWord}},        {"tuesday", {W::Tuesday, F::Full}},
    {"tuesdays", {W::Tuesday, F::Plural}},     {"tue", {W::Tuesday, F::Short}},
    {"tues", {W::Tuesday, F::Short}},          {"wednesday", {W::Wednesday, F::Full}},
    {"wednesdays", {W::Wednesday, F::Plural}}, {"weds", {W::Wednesday, F::Short}},
    {"wed", {W::Wednesday, F::ShortWord}},     {"thursday", {W::Thursday, F::Full}},
    {"thursdays", {W::Thursday, F::Plural}},   {"thu", {W::Thursday, F::Short}},
    {"thur", {W::Thursday, F::Short}},         {"thurs", {W::Thursday, F::Short}},
    {"friday", {W::Friday, F::Full}},          {"fridays", {W::Friday, F::Plural}},
    {"fri", {W::Friday, F::Short}},            {"saturday", {W::Saturday, F::Full}},
    {"saturdays", {W::Saturday, F::Plural}},   {"sat", {W::Saturday, F::ShortWord}},
    {"sunday", {W::Sunday, F::Full}},          {"sundays", {W::Sunday, F::Plural}},
    {"sun", {W::Sunday, F::ShortWord}},
}};

struct NumberEntry {
  std::string_view text;
  std::uint32_t value;
};
// Single words only; nothing here joins "twenty" and "five" into 25. A word without a row, such as
// "zero", makes num_word return nullopt.
constexpr std::array<NumberEntry, 25> kNumbers{{
    {"one", 1},       {"two", 2},         {"three", 3},      {"four", 4},      {"five", 5},
    {"six", 6},       {"seven", 7},       {"eight", 8},      {"nine", 9},      {"ten", 10},
    {"eleven", 11},   {"twelve", 12},     {"thirteen", 13},  {"fourteen", 14}, {"fifteen", 15},
    {"sixteen", 16},  {"seventeen", 17},  {"eighteen", 18},  {"nineteen", 19}, {"twenty", 20},
    {"thirty", 30},   {"forty", 40},      {"fifty", 50},     {"sixty", 60},    {"ninety", 90},
}};

struct UnitEntry {
  std::string_view text;
  Unit unit;
};
constexpr std::array<UnitEntry, 22> kUnits{{
    {"min", Unit::Minute},          {"mins", Unit::Minute},    {"minute", Unit::Minute},
    {"minutes", Unit::Minute},      {"hr", Unit::Hour},        {"hrs", Unit::Hour},
    {"hour", Unit::Hour},           {"hours", Unit::Hour},     {"day", Unit::Day},
    {"days", Unit::Day},            {"wk", Unit::Week},        {"wks", Unit::Week},
    {"week", Unit::Week},           {"weeks", Unit::Week},     {"fortnight", Unit::Fortnight},
    {"fortnights", Unit::Fortnight}, {"month", Unit::Month},   {"months", Unit::Month},
    {"yr", Unit::Year},             {"yrs", Unit::Year},       {"year", Unit::Year},
    {"years", Unit::Year},
}};

constexpr std::array<std::string_view, 6> kTomorrow{"tomorrow", "tmr", "tmrw", "tomorow", "tommorow", "tommorrow"};

constexpr std::array<NumberEntry, 15> kOrdinals{{
    {"first", 1},     {"second", 2},    {"third", 3},       {"fourth", 4},     {"fifth", 5},
    {"sixth", 6},     {"seventh", 7},   {"eighth", 8},      {"ninth", 9},      {"tenth", 10},
    {"eleventh", 11}, {"twelfth", 12},  {"fifteenth", 15},  {"twentieth", 20}, {"thirtieth", 30},
}};

constexpr std::array<std::string_view, 4> kOrdinalSuffixes{"st", "nd", "rd", "th"};

struct PartEntry {
  std::string_view text;
  Part part;
};
constexpr std::array<PartEntry, 4> kDayParts{{
    {"morning", Part::Morning}, {"afternoon", Part::Afternoon}, {"evening", Part::Evening}, {"night", Part::Night},
}};

// The array sizes are written by hand. One entry too many fails to compile, but one too few
// compiles and leaves an empty text at the end, so change the count together with the list.
constexpr std::array<std::string_view, 52> kMeasureWords{
    "kg",     "kgs",    "g",       "gm",     "gms",     "gram",   "grams",  "litre",   "litres", "liter",
    "liters", "l",      "ml",      "cup",    "cups",    "dozen",  "cm",     "mm",      "km",     "m",
    "ft",     "inch",   "inches",  "metre",  "metres",  "meter",  "meters", "page",    "pages",  "people",
    "persons", "pcs",   "pieces",  "piece",  "rs",      "rupees", "lakh",   "lakhs",   "crore",  "crores",
    "percent", "times", "slides",  "items",  "tablets", "sets",   "reps",   "packets", "boxes",  "bottles",
    "kilo",   "kilos"};

constexpr std::array<std::string_view, 30> kFollowerWords{
    "at",     "by",   "in",   "on",     "and",    "or",    "to",       "from",  "before", "after",
    "for",    "till", "until", "then",  "itself", "please", "too",     "also",  "around", "about",
    "noon",   "midnight", "tonight", "eod", "every", "remind", "it",   "this",  "next",   "so"};

// The tokenizer writes U+2019 as a plain apostrophe, so the one spelling "o'clock" also covers
// text typed with the curly mark.
constexpr std::array<std::string_view, 35> kTimeWords{
    "today",   "tonight",   "tomorrow", "tmrw",     "tmr",       "tommorow", "tommorrow", "tomorow",  "yesterday",
    "noon",    "midday",    "midnight", "eod",      "eow",       "eom",      "cob",       "o'clock",  "oclock",
    "morning", "afternoon", "evening",  "weekend",  "weekends",  "fortnight", "fortnightly", "daily", "weekly",
    "monthly", "yearly",    "annually", "quarterly", "hourly",   "everyday", "weekday",   "weekdays"};

constexpr std::array<std::string_view, 12> kConnectorWords{"at",  "on",  "by", "to",   "in",  "is",
                                                           "for", "and", "the", "i",  "with", "from"};

constexpr std::array<std::string_view, 27> kAdverbContextWords{
    "on",      "at",     "in",      "by",      "for",      "and",     "too",      "from",    "till",
    "then",    "also",   "until",   "after",   "every",    "night",   "today",    "before",  "except",
    "around",  "please", "remind",  "through", "between",  "morning", "evening",  "starting", "afternoon"};

constexpr std::array<std::string_view, 11> kTimePrefixWords{"at",    "by",    "due",    "from",   "till",  "about",
                                                            "after", "until", "before", "around", "latest"};
// Each of these is also in kTimePrefixWords, and they are the same four words that carry the first
// flag in kDatePrefixes. Change the tables together if a word is to act alike before a date and
// before a time.
constexpr std::array<std::string_view, 4> kDeadlineTimePrefixes{"by", "before", "latest", "due"};

struct PrefixEntry {
  std::string_view text;
  DatePrefix flags;
};
// "for", "from" and "starting" have no flag set, yet their rows matter: date_prefix_word returns a
// value for them, which differs from the nullopt of a word that is no prefix.
constexpr std::array<PrefixEntry, 11> kDatePrefixes{{
    {"on", {false, false, true}},      {"by", {true, false, false}},     {"due", {true, false, false}},
    {"before", {true, false, false}},  {"latest", {true, false, false}}, {"for", {false, false, false}},
    {"from", {false, false, false}},   {"starting", {false, false, false}}, {"till", {false, true, false}},
    {"until", {false, true, false}},   {"through", {false, true, false}},
}};

struct AdverbEntry {
  std::string_view text;
  bool hourly;
  std::uint8_t kind;
  std::uint16_t every;
};
// Intervals are expressed through the kinds Repeat has: "quarterly" is every 3 months and
// "fortnightly" every 2 weeks. Repeat has no hourly kind, so "hourly" carries Daily with the
// hourly flag set, and the flag must be looked at before the rule.
constexpr std::array<AdverbEntry, 10> kAdverbs{{
    {"daily", false, Repeat::Daily, 1},       {"everyday", false, Repeat::Daily, 1},
    {"weekly", false, Repeat::Weekly, 1},     {"biweekly", false, Repeat::Weekly, 2},
    {"fortnightly", false, Repeat::Weekly, 2}, {"monthly", false, Repeat::MonthlyDay, 1},
    {"quarterly", false, Repeat::MonthlyDay, 3}, {"yearly", false, Repeat::Yearly, 1},
    {"annually", false, Repeat::Yearly, 1},   {"hourly", true, Repeat::Daily, 1},
}};

// Copies only the views, in table order; the characters stay in the string literals, which outlive
// any caller.
template <typename Entry, std::size_t N>
std::array<std::string_view, N> texts_of(const std::array<Entry, N>& table) {
  std::array<std::string_view, N> out;
  for (std::size_t k = 0; k < N; ++k) out[k] = table[k].text;
  return out;
}

}  // namespace

std::span<const std::string_view> month_texts() {
  // Must be static, since the returned span points into this array and would dangle if it were an
  // ordinary local. It is built on the first call, and the language makes that initialisation
  // thread-safe. The other *_texts functions with a static follow the same pattern.
  static const auto texts = texts_of(kMonths);
  return texts;
}
std::span<const std::string_view> weekday_texts() {
  static const auto texts = texts_of(kWeekdays);
  return texts;
}
std::span<const std::string_view> num_texts() {
  static const auto texts = texts_of(kNumbers);
  return texts;
}
std::span<const std::string_view> unit_texts() {
  static const auto texts = texts_of(kUnits);
  return texts;
}
std::span<const std::string_view> ordinal_texts() {
  static const auto texts = texts_of(kOrdinals);
  return texts;
}
std::span<const std::string_view> day_part_texts() {
  static const auto texts = texts_of(kDayParts);
  return texts;
}
// kTomorrow is already an array of views with static lifetime, so it needs no copy.
std::span<const std::string_view> tomorrow_texts() { return kTomorrow; }

std::optional<MonthWord> month_word(std::string_view text) {
  if (const auto* entry = find_entry(kMonths, text)) return entry->word;
  return std::nullopt;
}

std::optional<WeekdayWord> weekday_word(std::string_view text) {
  if (const auto* entry = find_entry(kWeekdays, text)) return entry->word;
  return std::nullopt;
}

std::optional<std::uint32_t> num_word(std::string_view text) {
  if (const auto* entry = find_entry(kNumbers, text)) return entry->value;
  return std::nullopt;
}

std::optional<Unit> unit_word(std::string_view text) {
  if (const auto* entry = find_entry(kUnits, text)) return entry->unit;
  return std::nullopt;
}

bool is_tomorrow(std::string_view text) { return listed(kTomorrow, text); }

std::optional<std::uint8_t> ordinal_word(std::string_view text) {
  // The narrowing loses nothing as long as the table stays below 256; its largest value is 30.
  if (const auto* entry = find_entry(kOrdinals, text)) return static_cast<std::uint8_t>(entry->value);
  return std::nullopt;
}

std::optional<Part> day_part_word(std::string_view text) {
  if (const auto* entry = find_entry(kDayParts, text)) return entry->part;
  return std::nullopt;
}

// The lists overlap on purpose of use: each predicate answers its own question, and "at" is a
// follower, a connector, a time prefix and an adverb context word at once. A true answer from one
// says nothing about the others.
bool is_measure_word(std::string_view text) { return listed(kMeasureWords, text); }
bool is_follower_word(std::string_view text) { return listed(kFollowerWords, text); }
bool is_time_word(std::string_view text) { return listed(kTimeWords, text); }
bool is_connector_word(std::string_view text) { return listed(kConnectorWords, text); }
bool is_ordinal_suffix(std::string_view text) { return listed(kOrdinalSuffixes, text); }
bool is_adverb_context_word(std::string_view text) { return listed(kAdverbContextWords, text); }
bool is_time_prefix_word(std::string_view text) { return listed(kTimePrefixWords, text); }
bool is_deadline_time_prefix(std::string_view text) { return listed(kDeadlineTimePrefixes, text); }

std::optional<DatePrefix> date_prefix_word(std::string_view text) {
  if (const auto* entry = find_entry(kDatePrefixes, text)) return entry->flags;
  return std::nullopt;
}

// Fills in only the kind and the interval. "monthly", for instance, names no day of the month, so
// that has to come from elsewhere.
std::optional<AdverbRepeat> adverb_repeat(std::string_view text) {
  const auto* entry = find_entry(kAdverbs, text);
  if (!entry) return std::nullopt;
  AdverbRepeat out;
  out.hourly = entry->hourly;
  out.rule.kind = entry->kind;
  out.rule.every = entry->every;
  return out;
}

// Settles which half of the day a reading means. An am/pm mark decides first, then a day part, and
// only without both is the half guessed and half_implied set. Returns nullopt for a clock that
// cannot exist, such as 24:00, 10:75 or 15 pm.
std::optional<Settled> apply_half(const ClockReading& reading) {
  if (reading.minute >= 60 || reading.hour >= 24) return std::nullopt;
  int hour = reading.hour;
  bool half_implied = false;
  if (reading.meridiem != Meridiem::None) {
    if (hour < 1 || hour > 12) return std::nullopt;
    // The remainder turns 12 into 0 before the half is added: 12 am gives 0, 12 pm gives 12 and 3
    // pm gives 15.
    hour = hour % 12 + (reading.meridiem == Meridiem::Pm ? 12 : 0);
  } else if (!reading.part) {
    // Hours 1 to 6 are taken as afternoon and 7 to 12 stay as said, so "5" becomes 17:00 and "9"
    // stays 9:00, both marked as guessed. Hour 0, hours from 13 and clock24 readings leave no
    // doubt and pass unmarked.
    if (hour >= 1 && hour <= 12 && !reading.clock24) {
      if (hour <= 6) hour += 12;
      half_implied = true;
    }
  } else if (hour <= 12) {
    // Only hours up to 12 get here; with a day part, an hour such as 15 is kept as it stands.
    switch (*reading.part) {
      case Part::Afternoon:
      case Part::Evening:
        if (hour != 12) hour += 12;
        break;
      case Part::Morning:
        if (hour == 12) hour = 0;
        break;
      case Part::Night:
        // At night, 5 to 11 mean the evening, so 9 becomes 21. Hours 1 to 4 match neither branch
        // and stay in the small hours.
        if (hour >= 5 && hour <= 11) {
          hour += 12;
        } else if (hour == 12) {
          // Twelve at night is the end of the day; half past twelve at night is just after midnight.
          if (reading.minute == 0 && !reading.quarter_to) return Settled{Hm{23, 59}, false};
          // "Quarter to twelve" at night also comes through here: hour 0 gives a total of 0, which
          // the subtraction below wraps to 23:45.
          hour = 0;
        }
        break;
    }
  }
  int total = hour * 60 + reading.minute;
  // Runs after the half is chosen, because the half belongs to the hour that was named: quarter to
  // 5 becomes 17:00 and then 16:45. Below 15 minutes the time wraps to the previous evening, 1425
  // being 1440 - 15, which keeps the total within 0 to 1439.
  if (reading.quarter_to) total = total < 15 ? total + 1425 : total - 15;
  return Settled{Hm{static_cast<std::uint8_t>(total / 60), static_cast<std::uint8_t>(total % 60)}, half_implied};
}

// Flags line up with hits by index. Kept hits clash when they hold two different exact times or
// two different day parts; one exact time beside one day part does not clash, and neither does the
// same time said twice, since the sets drop duplicates.
std::vector<bool> clashing_times(std::span<const Hit> hits, const std::vector<bool>& keep) {
  std::set<Hm> times;
  std::set<Part> parts;
  // Guards against a keep list shorter than hits; hits past its end are not counted.
  std::size_t n = std::min(hits.size(), keep.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    for (const auto& piece : hits[i].parts) {
      const auto* time = std::get_if<PTime>(&piece);
      if (!time) continue;
      // A time with a day part counts only as that part, so its `at` is never compared with the
      // exact times.
      if (time->part) {
        parts.insert(*time->part);
      } else {
        times.insert(time->at);
      }
    }
  }
  std::vector<bool> flags(hits.size(), false);
  if (times.size() < 2 && parts.size() < 2) return flags;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // On a clash this marks every hit holding a PTime, including those that keep leaves out and
    // those that agree with each other.
    flags[i] = std::any_of(hits[i].parts.begin(), hits[i].parts.end(), [](const P& p) { return holds<PTime>(p); });
  }
  return flags;
}

}  // namespace task_dates
