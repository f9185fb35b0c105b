#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "assistant/drafts/assistant_resolver.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_resolver {

namespace {

// Word (letters and digits only, lower-cased) and its English stand-in; empty drops the word.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTimeWords = {{
    {"parso", "day after tomorrow"},
    {"parson", "day after tomorrow"},
    {"kal", "tomorrow"},
    {"aaj", "today"},
    {"subah", "morning"},
    {"shaam", "evening"},
    {"sham", "evening"},
    {"dopahar", "afternoon"},
    {"raat", "night"},
    {"baje", ""},
    {"baj\xE0\xA5\x87", ""},  // "baje" written with the Devanagari vowel sign E
    {"ghante", "hours"},
    {"ghanta", "hour"},
    {"minute", "minutes"},
    {"earlier", "before"},
    {"prior", "before"},
    {"beforehand", "before"},
    {"eod", "5pm"},
}};

constexpr std::array<std::pair<std::string_view, std::int64_t>, 11> kNumberWords = {{
    {"a", 1}, {"an", 1}, {"one", 1}, {"two", 2}, {"three", 3}, {"ten", 10}, {"fifteen", 15}, {"twenty", 20},
    {"thirty", 30}, {"forty", 40}, {"forty-five", 45},
}};

// "don t" is there because read_reminder turns marks into blanks, so "don't" arrives as two words.
constexpr std::array<std::string_view, 6> kNoReminder = {"no reminder", "no", "none", "don t", "dont", "never"};
constexpr std::array<std::string_view, 8> kAtStart = {"at the start", "when it starts", "at the time", "on time",
                                                      "at start",     "start",          "then",        "yes"};

constexpr std::array<std::string_view, 5> kDeadlineOpeners = {"by ", "before ", "due ", "latest by", "deadline"};

std::vector<std::string> white_space_words(std::string_view text) {
  std::vector<std::string> words;
  const std::string collapsed = utf8::collapse_white_space(text);
  for (std::size_t at = 0; at < collapsed.size();) {
    // The last word has no blank after it; min turns the failed search into the end of the text,
    // and the step past it then ends the loop.
    const std::size_t blank = std::min(collapsed.find(' ', at), collapsed.size());
    words.push_back(collapsed.substr(at, blank - at));
    at = blank + 1;
  }
  return words;
}

// Drops marks so that a word can be looked up in the table: "Kal," becomes "kal".
std::string cleaned(std::string_view word) {
  std::string out;
  for (std::size_t at = 0; at < word.size();) {
    const char32_t c = utf8::decode(word, at);
    if (utf8::is_alphanumeric(c)) utf8::append_lower(out, c);
  }
  return out;
}

// The trimmed view points into the temporary lowered string, so it is copied into a new string
// before that temporary goes away.
std::string lower_trimmed(std::string_view text) { return std::string(utf8::trim_white_space(utf8::lower(text))); }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::optional<task_parse::ParsedWhen> parse(std::string_view text, std::string_view today, std::string_view now) {
  auto reading = task_parse::parse_when(text, today, now);
  if (auto* parsed = std::get_if<task_parse::ParsedWhen>(&reading)) return std::move(*parsed);
  return std::nullopt;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number: digits with at most one point among them.
std::optional<double> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool point = false, digit = false;
  for (char c : text) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (is_digit(c)) {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  // A lone "." gets this far without a digit, and std::stod would throw on it. "5." and ".5" are
  // accepted.
  if (!digit) return std::nullopt;
  return std::stod(std::string(text));
}

// Number words are tried first, then letters are stripped from the end: "30min" gives 30, and
// "hours" leaves nothing and gives no number. In "1h30m" only the last "m" goes, and "1h30" is not
// a decimal.
std::optional<double> token_number(std::string_view token) {
  for (const auto& [word, n] : kNumberWords)
    if (token == word) return double(n);
  std::size_t end = token.size();
  while (end > 0 && is_ascii_letter(token[end - 1])) --end;
  return decimal(token.substr(0, end));
}

// Gives the first letter of the unit. "90m" carries its own and yields 'm'; "90" or "an" takes the
// first character of the next token, so "an hour" yields 'h'. Tokens must not be empty, which
// walk_length ensures.
std::optional<char> token_unit(const std::vector<std::string>& tokens, std::size_t i) {
  const std::string& token = tokens[i];
  bool has_letter = false;
  for (char c : token) has_letter = has_letter || is_ascii_letter(c);
  if (has_letter && is_digit(token.front())) {
    std::size_t at = 0;
    while (at < token.size() && (is_digit(token[at]) || token[at] == '.')) ++at;
    if (at < token.size()) return token[at];
    return std::nullopt;
  }
  if (i + 1 < tokens.size()) return tokens[i + 1].front();
  return std::nullopt;
}

// Expects lower-cased text, since units are compared with 'm' and 'h'. For "about 1.5 hours",
// "about" is no number, 1.5 takes the unit 'h' from the next token, and the result is 90.
std::optional<std::int64_t> walk_length(std::string_view text) {
  std::vector<std::string> tokens;
  std::string token;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (!token.empty()) tokens.push_back(std::move(token));
      token.clear();
    } else {
      token.push_back(c);
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto number = token_number(tokens[i]);
    if (!number) continue;
    const auto unit = token_unit(tokens, i);
    double minutes = 0;
    if (unit == 'm') minutes = *number;
    else if (unit == 'h') minutes = *number * 60;
    else continue;
    const auto rounded = static_cast<std::int64_t>(std::round(minutes));
    // A length must be from 1 minute to a full day. One outside that, such as 25 hours (1500), is
    // passed over and the walk goes on.
    if (rounded >= 1 && rounded <= 1440) return rounded;
  }
  return std::nullopt;
}

// The blanks on both sides make this a whole-word match, so "no" is not found in "noon". The text
// must itself begin and end with a blank for its first and last words to match.
bool has_padded(std::string_view padded, std::string_view phrase) {
  return padded.find(" " + std::string(phrase) + " ") != std::string_view::npos;
}

}  // namespace

// Swaps word by word: "kal subah 9 baje" becomes "tomorrow morning 9". A word found in the table
// loses the marks attached to it, while other words keep their marks and case.
std::string normalise_time_words(std::string_view text) {
  std::string out;
  for (const auto& word : white_space_words(text)) {
    const std::string key = cleaned(word);
    std::optional<std::string_view> piece = word;
    for (const auto& [from, to] : kTimeWords)
      if (key == from) piece = to.empty() ? std::nullopt : std::optional<std::string_view>(to);
    // A dropped word is skipped before the blank is added, so no double blank is left behind.
    if (!piece) continue;
    if (!out.empty()) out.push_back(' ');
    out.append(*piece);
  }
  return out;
}

std::optional<task_parse::ParsedWhen> read(std::string_view text, std::string_view today, std::string_view now) {
  return parse(normalise_time_words(text), today, now);
}

std::optional<std::int64_t> read_length(std::string_view text, std::string_view today, std::string_view now) {
  const std::string said = lower_trimmed(normalise_time_words(text));
  if (said.empty()) return std::nullopt;
  auto has = [&](std::string_view phrase) { return said.find(phrase) != std::string::npos; };
  if (has("half an hour") || has("half hour") || said == "half") return 30;
  if (has("quarter of an hour") || has("quarter hour")) return 15;
  // The parser is given a sentence with "x" as its title. "45 minutes" works as "x for 45
  // minutes"; the second form suits words that already begin with "for".
  for (const std::string& phrase : {"x for " + said, "x " + said}) {
    const auto reading = parse(phrase, today, now);
    if (reading && reading->duration_min) return static_cast<std::int64_t>(*reading->duration_min);
  }
  return walk_length(said);
}

// Returns "none", "at_time", "day_before" or whatever the parser finds, and nothing when the words
// settle no reminder. Refusals are checked first, so "no" wins over any time that follows it.
std::optional<std::string> read_reminder(std::string_view text, std::string_view today, std::string_view now) {
  const std::string said = lower_trimmed(normalise_time_words(text));
  if (said.empty()) return std::nullopt;
  std::string padded = " ";
  for (std::size_t at = 0; at < said.size();) {
    const std::size_t begin = at;
    const char32_t c = utf8::decode(said, at);
    if (utf8::is_alphanumeric(c)) padded.append(said, begin, at - begin);
    else padded.push_back(' ');
  }
  padded.push_back(' ');
  for (auto phrase : kNoReminder)
    if (has_padded(padded, phrase)) return "none";
  // "An hour before the start" contains "start" but does not mean at the start, so these phrases
  // are skipped once "before" appears.
  if (!has_padded(padded, "before"))
    for (auto phrase : kAtStart)
      if (has_padded(padded, phrase)) return "at_time";
  if (has_padded(padded, "day before")) return "day_before";
  const std::string phrase = starts_with(said, "remind") ? said : "remind me " + said;
  const auto reading = parse("x " + phrase, today, now);
  // Refusals were already handled above, so a "none" from the parser is taken as not understood.
  if (!reading || !reading->reminder || *reading->reminder == "none") return std::nullopt;
  return reading->reminder;
}

// Fills only what the reading holds, so a date alone leaves an earlier time in place. start_half
// describes the time and therefore changes only together with it. A single possible date is no
// ambiguity; two or more are kept for a choice.
void take_when(Draft& draft, const task_parse::ParsedWhen& reading) {
  if (reading.due_date || reading.due_time) {
    draft.when_said = true;
    if (reading.due_date) draft.due_date = reading.due_date;
    if (reading.due_time) {
      draft.due_time = reading.due_time;
      draft.start_half = reading.half_implied;
    }
  }
  if (reading.ambiguous.size() >= 2) draft.start_dates = reading.ambiguous;
  if (reading.duration_min) draft.length = static_cast<std::int64_t>(*reading.duration_min);
  if (reading.repeat) draft.repeat = reading.repeat;
}

// Date, time and implied half are replaced together, so an old time cannot stay with a new date.
// With a start on Friday, a timed deadline that was read as an earlier day moves to Friday. The
// comparison is between texts, so it needs a date format that sorts in date order.
void take_deadline(Draft& draft, const task_parse::ParsedWhen& reading) {
  if (reading.deadline_date) {
    draft.deadline_date = reading.deadline_date;
    draft.deadline_time = reading.deadline_time;
    draft.deadline_half = reading.deadline_half_implied;
    // A deadline given as a clock time alone falls on the day the task starts.
    if (reading.deadline_time && draft.due_date && *draft.deadline_date < *draft.due_date)
      draft.deadline_date = draft.due_date;
  }
  if (reading.deadline_ambiguous.size() >= 2) draft.deadline_dates = reading.deadline_ambiguous;
}

// Lets the parser see a deadline: "Friday" becomes "by Friday", while "Due Friday" already has an
// opener and is returned trimmed in its own case.
std::string with_deadline_word(std::string_view text) {
  const std::string trimmed(utf8::trim_white_space(text));
  const std::string lowered = utf8::lower(trimmed);
  for (auto opener : kDeadlineOpeners)
    if (starts_with(lowered, opener)) return trimmed;
  return "by " + trimmed;
}

std::string today_text(std::int64_t day) { return tasks::date_text(day); }

// Wraps the minute into one day, so 1440 reads as minute 0 and -1 as minute 1439.
std::string now_text(std::int64_t minute) { return tasks::clock_of_minute(((minute % 1440) + 1440) % 1440); }

}  // namespace assistant_resolver
