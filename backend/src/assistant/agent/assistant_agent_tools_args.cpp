// The readers of a tool call's arguments and the value checks the task tools share. Each refusal is one sentence
// for the model, thrown as vx::Failure.
#include <algorithm>
#include <cmath>
#include <limits>

#include "assistant/agent/assistant_agent_tools.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_agent_tools {
namespace {

constexpr const char* kNotAnObject = "The arguments must be an object, like {\"id\": 12}.";
constexpr std::size_t kNameShown = 30, kListed = 20, kListedName = 40;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Trims the text, takes one optional sign, then accepts nothing but the digits 0 to 9. Empty text,
// a lone sign, "1.5", "12a" and values beyond 64 bits all give nullopt, never a partly read
// number.
std::optional<std::int64_t> int_of_text(std::string_view raw) {
  std::string_view text = utf8::trim_white_space(raw);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range reaches one further than the positive one.
  std::int64_t value = 0;
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const int digit = c - '0';
    // Tests for overflow before the multiplication, since signed overflow is undefined. With value
    // at -922337203685477580, a digit 8 gives the bound -922337203685477580 and passes, landing
    // exactly on the least number. A digit 9 gives the bound -922337203685477579, because division
    // truncates toward zero, and is refused.
    if (value < (kLeast + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The least number has no positive counterpart, so negating it would overflow:
  // "-9223372036854775808" is read, the same digits without the minus are not.
  if (value == kLeast) return std::nullopt;
  return -value;
}

std::string lower_trimmed(std::string_view text) { return utf8::lower(utf8::trim_white_space(text)); }

}  // namespace

// ---- Args ----

Args Args::of(const vx::json& value) {
  Args args;
  // Null counts as a call without arguments, so a tool that needs none still runs; a list, number
  // or text is refused.
  if (value.is_null()) return args;
  if (!value.is_object()) throw vx::Failure(kNotAnObject);
  args.members_ = value;
  return args;
}

// Checks names only, so an unknown field is refused even when its value is null. It stops at the
// first unknown name and lists the allowed ones, which lets the model correct its next call.
void Args::only(const std::vector<std::string_view>& allowed) const {
  for (const auto& [name, _] : members_.items()) {
    bool known = false;
    for (std::string_view one : allowed) known = known || one == name;
    if (known) continue;
    std::string list;
    for (std::string_view one : allowed) list += (list.empty() ? "" : ", ") + std::string(one);
    throw vx::Failure("\"" + short_text(name, kNameShown) + "\" is not a field here. The fields are: " + list + ".");
  }
}

// An absent field and a null one look the same to the callers. The pointer leads into members_, so
// it must not outlive this Args.
const vx::json* Args::value(const std::string& name) const {
  auto found = members_.find(name);
  if (found == members_.end() || found->is_null()) return nullptr;
  return &*found;
}

// Absent gives nullopt, but blank text gives an empty string, so callers have to test for both, as
// date and time do below.
std::optional<std::string> Args::text(const std::string& name) const {
  const vx::json* v = value(name);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw vx::Failure(name + " must be text.");
  return std::string(utf8::trim_white_space(v->get_ref<const std::string&>()));
}

std::optional<std::string> Args::date(const std::string& name) const {
  const auto written = text(name);
  if (!written || written->empty()) return std::nullopt;
  const auto day = tasks::day_number(*written);
  if (!day) throw vx::Failure(name + " must be a date like 2026-10-15.");
  // Writes the date anew from its day number, so later code gets one spelling whatever form
  // day_number accepted.
  return tasks::date_text(*day);
}

std::optional<std::string> Args::time(const std::string& name) const {
  const auto written = text(name);
  if (!written || written->empty()) return std::nullopt;
  if (!tasks::minute_of_day(*written)) throw vx::Failure(name + " must be a 24-hour time like 16:00.");
  return *written;
}

// Uses as_int and checks no range: negative numbers pass too, so any lower bound is the caller's
// to enforce.
std::optional<std::int64_t> Args::uint(const std::string& name) const {
  const vx::json* v = value(name);
  if (!v) return std::nullopt;
  if (auto n = as_int(*v)) return n;
  throw vx::Failure(name + " must be a whole number.");
}

std::int64_t Args::need_id() const {
  const vx::json* v = value("id");
  if (!v) throw vx::Failure("id is missing. Give the task's id.");
  if (auto n = as_int(*v)) return *n;
  throw vx::Failure("id must be a whole number.");
}

std::vector<std::int64_t> Args::ids() const {
  const vx::json* v = value("ids");
  if (!v) throw vx::Failure("ids is missing. Give a list of task ids, like [12, 14].");
  // A bare value is taken as a list of one, so ids given as 12 reads like [12].
  const vx::json list = v->is_array() ? *v : vx::json::array({*v});
  if (list.empty()) throw vx::Failure("ids is empty. Give at least one task id.");
  std::vector<std::int64_t> ids;
  for (const auto& element : list) {
    const auto id = as_int(element);
    if (!id) throw vx::Failure("ids must hold task ids, which are whole numbers.");
    // Repeats are dropped and first appearances keep their order: [12, 14, 12] becomes 12, 14.
    // Otherwise one call would handle the same task twice. The size limit below therefore counts
    // distinct ids.
    if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
  }
  if (ids.size() > kIdsMost) throw vx::Failure("That is more than 60 tasks at once. Do them in groups.");
  return ids;
}

// ---- Value checks ----

std::optional<std::int64_t> as_int(const vx::json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                         : std::int64_t(n);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Whole floats count as integers, so 12.0 gives 12 while 12.5 gives nullopt. Infinity and NaN
    // have to go here, before the cast below.
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    // As a double this literal rounds up to 2 to the 63rd, one past the largest integer, and
    // casting that would be undefined. Floats beyond either end are clamped, whereas text out of
    // range is refused by int_of_text.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
  }
  if (value.is_string()) return int_of_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

// Returns the lower-case word, so " High " gives "high". Blank and "none" give nullopt, meaning no
// priority, not an error.
std::optional<std::string> priority_ok(std::string_view text) {
  const std::string word = lower_trimmed(text);
  if (word.empty() || word == "none") return std::nullopt;
  if (word == "low" || word == "medium" || word == "high") return word;
  throw vx::Failure("priority must be high, medium or low.");
}

std::string reminder_ok(std::string_view text) {
  const std::string choice(utf8::trim_white_space(text));
  try {
    // Called only for its exception: reminder_offset decides which choices exist, and its refusal
    // is replaced by one that lists them for the model. The choice is trimmed but keeps its case.
    tasks::reminder_offset(choice);
  } catch (const vx::Failure&) {
    throw vx::Failure(
        "reminder must be one of: none, at_time, 5_min_before, 10_min_before, 15_min_before, 30_min_before, "
        "1_hour_before, 2_hours_before, day_before.");
  }
  return choice;
}

// Null means not starred. Whatever no branch recognises, such as 2 or "maybe", falls through to
// the refusal at the end, so an unclear value is never taken as a no.
bool star_ok(const vx::json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer() || value.is_number_unsigned()) {
    const auto n = as_int(value);
    if (n == 1) return true;
    if (n == 0) return false;
  }
  if (value.is_string()) {
    const std::string word = lower_trimmed(value.get_ref<const std::string&>());
    for (const char* yes : {"1", "on", "yes", "true", "starred", "important"})
      if (word == yes) return true;
    for (const char* no : {"", "-", "0", "no", "off", "none", "null", "false", "unstar", "not starred"})
      if (word == no) return false;
  }
  throw vx::Failure("starred must be true or false.");
}

std::int64_t length_ok(const vx::json& value) {
  const auto n = as_int(value);
  // The empty case is tested first, since *n may not be read without a value. The upper bound is
  // one full day, 24 times 60 minutes; "30" and 30.0 pass as well, through as_int.
  if (!n || *n < 1 || *n > 1440) throw vx::Failure("length_min must be a number of minutes from 1 to 1440.");
  return *n;
}

// Each word of the query must occur somewhere in the text, in any order and also inside longer
// words: "rep call" fits "Call about the report". An empty query fits everything.
bool words_fit(std::string_view text, std::string_view query) {
  const std::string haystack = utf8::lower(text);
  const std::string words = utf8::collapse_white_space(utf8::lower(query));
  std::size_t start = 0;
  while (start < words.size()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    if (haystack.find(words.substr(start, end - start)) == std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

std::string short_text(std::string_view text, std::size_t most) {
  if (utf8::length(text) <= most) return std::string(text);
  // Guards the subtraction below: most is unsigned, so most - 3 would wrap round to a huge count.
  // From 3 upward the dots count toward the limit, so a limit of 10 keeps 7 characters.
  if (most < 3) return "...";
  return std::string(utf8::first_characters(text, most - 3)) + "...";
}

// Made to end a sentence in a refusal, hence "none yet" for an empty list. Names after the first
// 20 are left out without a sign, and ids are not shown.
std::string list_of(const std::vector<std::pair<std::int64_t, std::string>>& choices) {
  if (choices.empty()) return "none yet";
  std::string out;
  for (std::size_t i = 0; i < choices.size() && i < kListed; ++i)
    out += (i ? ", \"" : "\"") + short_text(choices[i].second, kListedName) + "\"";
  return out;
}

}  // namespace assistant_agent_tools
