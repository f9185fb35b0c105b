/*
 * Works out from a message whether the person wants follow-ups paused, resumed or reported on,
 * finds the local date and time a pause should end, and writes that pause to the settings. Reading
 * is pure text and calendar work: each candidate end goes through one shared check for being in
 * the future and within the limit. Writing goes through one compare-and-swap on the stored value,
 * used both to apply a card and to undo it. Planning therefore records the value before and the
 * value to set, and a write is refused once the setting holds something else.
 */
#include "assistant/router/assistant_pause.hpp"

#include <cmath>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"
#include "settings/settings.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_pause {
namespace {

using Phrases = std::vector<std::string_view>;

constexpr int kPlanAttempts = 8;
constexpr const char* kChangedMeanwhile = "Follow-ups were changed since, so they were left as they are.";

const Phrases kFollowUp = {"follow ups", "followups", "follow up", "followup", "nagging", "pinging", "bugging",
                           "reminders"};
const Phrases kResumeWords = {"resume", "unpause", "un pause", "restart"};
const Phrases kResumePhrases = {"turn follow ups back on", "switch follow ups back on", "turn them back on",
                                "start follow ups again",  "you can follow up again",   "follow up again",
                                "end the pause",           "stop the pause",            "lift the pause",
                                "cancel the pause",        "stop pausing"};
const Phrases kStateWords = {"paused", "on pause"};
const Phrases kPauseWord = {"pause"};
const Phrases kAgainWords = {"again", "back", "resume", "start"};
const Phrases kPauseWords = {"pause", "mute", "silence", "hush", "hold off", "snooze all"};
// Unlike kFollowUp, this list leaves out "reminders": "pause reminders" is a pause wish, while
// "stop reminders" is not.
const Phrases kNagging = {"follow ups", "followups", "follow up", "followup", "nagging", "pinging", "bugging"};
const Phrases kStopWords = {"stop", "stopping", "no more", "turn off", "switch off", "enough"};
const Phrases kQuiet = {"leave me alone", "give me a break", "give me peace", "give me some peace",
                        "go quiet",       "be quiet",        "stay quiet"};
const Phrases kTimeWords = {"today", "tomorrow", "until", "till",    "tonight", "hour",   "hours",
                            "day",   "days",     "week",  "weeks",   "minutes", "morning"};

bool begins(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Exact matches only. "a" and "an" count as 1, which is what lets "for an hour" go through the
// same path as "for 1 hour".
std::optional<std::int64_t> number_word(std::string_view word) {
  static const std::vector<std::pair<std::string_view, std::int64_t>> kNumbers = {
      {"a", 1},    {"an", 1},    {"one", 1},       {"two", 2},     {"couple", 2},  {"three", 3},
      {"four", 4}, {"five", 5},  {"six", 6},       {"seven", 7},   {"eight", 8},   {"ten", 10},
      {"twelve", 12}, {"fifteen", 15}, {"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"sixty", 60}};
  for (const auto& [w, n] : kNumbers)
    if (w == word) return n;
  return std::nullopt;
}

// Digits with an optional decimal point.
std::optional<double> decimal(std::string_view word) {
  if (word.empty()) return std::nullopt;
  bool point = false, digit = false;
  for (char c : word) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  // A lone "." gets through the loop, and std::stod would throw on it. Forms such as "1.5", ".5"
  // and "2." are accepted; "21:30" and "1.2.3" were turned away above.
  if (!digit) return std::nullopt;
  return std::stod(std::string(word));
}

// Fills two results: the returned word list for matching single words, and `flat`, the lowercased
// text with a space for each dropped character, for phrase searches. '.' and ':' are kept so that
// "1.5" and "21:30" stay whole.
std::vector<std::string> words_of(std::string_view text, std::string& flat) {
  const std::string lower = utf8::lower(text);
  flat.clear();
  for (std::size_t at = 0; at < lower.size();) {
    const std::size_t from = at;
    const char32_t c = utf8::decode(lower, at);
    if (utf8::is_alphanumeric(c) || c == '.' || c == ':')
      flat.append(lower, from, at - from);
    else
      flat += ' ';
  }
  std::vector<std::string> words;
  std::string word;
  // The added blank flushes the last word, which would otherwise be lost when the text does not
  // end in a space.
  for (char c : flat + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  return words;
}

// An unknown word gives an empty optional, which never equals 60, so "half a day" is not taken as
// a half hour.
bool is_hour_unit(std::string_view word) { return unit_minutes(word) == 60; }

// A length after the first "for"; none when the words do not say one.
std::optional<Reading> length_after_for(const std::vector<std::string>& words, const reminders::Ctx& ctx) {
  auto at = std::find(words.begin(), words.end(), "for");
  if (at == words.end()) return std::nullopt;
  std::vector<std::string> rest(at + 1, words.end());
  static const Phrases kFillers = {"the", "next", "just", "about", "around", "another"};
  // Drops leading fillers so that the count comes first: "for the next two hours" leaves "two
  // hours". "a" is not a filler because it is a count itself.
  while (!rest.empty() && std::find(kFillers.begin(), kFillers.end(), rest.front()) != kFillers.end())
    rest.erase(rest.begin());
  if (rest.empty()) return std::nullopt;
  // Gives an empty view past the end, so the patterns below can look ahead without checking the
  // length each time.
  auto word = [&](std::size_t i) { return i < rest.size() ? std::string_view(rest[i]) : std::string_view(); };
  double length = 0;
  if (word(0) == "half" && word(1) == "an" && is_hour_unit(word(2))) {
    length = 30;
  } else if (word(0) == "half" && is_hour_unit(word(1))) {
    length = 30;
  } else {
    double count = 0;
    std::string_view unit;
    // Must come before number_word, which would take "a" as 1 and then "couple" as the unit. "a
    // couple of hours" and "a couple hours" both give 2 times 60, or 120 minutes.
    if (word(0) == "a" && word(1) == "couple") {
      count = 2;
      unit = word(2) == "of" ? word(3) : word(2);
    } else if (auto n = decimal(word(0))) {
      count = *n;
      unit = word(1);
    } else if (auto m = number_word(word(0))) {
      count = static_cast<double>(*m);
      unit = word(1);
    } else {
      return std::nullopt;
    }
    const auto minutes = unit_minutes(unit);
    if (!minutes) return std::nullopt;
    length = count * static_cast<double>(*minutes);
  }
  if (length < 1) return std::nullopt;
  // Tested on the double, before it is rounded to an integer, so an enormous count never reaches
  // that conversion. "for 3 weeks" is 30240 minutes and is refused; two weeks is exactly 20160 and
  // passes.
  if (length > kMostMinutes) return Reading(Refusal::TooFar);
  // Counts in minutes since day zero so that the end can cross midnight. At 23:30, one hour gives
  // minute 1470 of today, which splits into tomorrow and minute 30, or 00:30.
  const std::int64_t end = ctx.day * 1440 + ctx.minute + static_cast<std::int64_t>(std::llround(length));
  const std::int64_t day = vx::floor_div(end, 1440);
  return checked(tasks::date_text(day), assistant_tools::clock_hm(end - day * 1440), ctx.day, ctx.minute);
}


// A moment after the first until word: none when nothing after it reads as one.
std::optional<Reading> moment_after_until(const std::vector<std::string>& words, const reminders::Ctx& ctx) {
  auto at = std::find_if(words.begin(), words.end(),
                         [](const std::string& w) { return w == "until" || w == "till" || w == "til"; });
  // A trailing "until" says nothing. This also guarantees that the word after it exists for the
  // "tomorrow" test at the end.
  if (at == words.end() || at + 1 == words.end()) return std::nullopt;
  std::string rest;
  for (auto w = at + 1; w != words.end(); ++w) rest += (rest.empty() ? "" : " ") + *w;
  const std::string today = tasks::date_text(ctx.day);
  const auto reading = assistant_resolver::read(rest, today, assistant_tools::clock_hm(ctx.minute));
  const bool has_date = reading && reading->due_date, has_time = reading && reading->due_time;
  if (has_date && has_time) {
    Reading r = checked(*reading->due_date, *reading->due_time, ctx.day, ctx.minute);
    // A time that has already passed today is taken as tomorrow's: at 21:00, today 08:00 comes
    // back Unclear and the second try gives tomorrow 08:00. Any other past date stays Unclear, and
    // TooFar is never retried.
    if (std::holds_alternative<Refusal>(r) && std::get<Refusal>(r) == Refusal::Unclear && *reading->due_date == today)
      r = checked(tasks::date_text(ctx.day + 1), *reading->due_time, ctx.day, ctx.minute);
    return r;
  }
  if (has_time) {
    // A time without a date means its next occurrence, so today is tried first and tomorrow
    // second.
    Reading r = checked(today, *reading->due_time, ctx.day, ctx.minute);
    if (std::holds_alternative<Refusal>(r) && std::get<Refusal>(r) == Refusal::Unclear)
      r = checked(tasks::date_text(ctx.day + 1), *reading->due_time, ctx.day, ctx.minute);
    return r;
  }
  if (has_date) {
    // "Until today" carries no time and 09:00 today may be gone, so the pause runs through the day
    // to tomorrow at 09:00. Other dates end at 09:00 on the day itself.
    if (*reading->due_date == today) return tomorrow_morning(ctx.day, ctx.minute);
    return checked(*reading->due_date, "09:00", ctx.day, ctx.minute);
  }
  // Fallback for when the resolver found neither a date nor a time in the words.
  if (*(at + 1) == "tomorrow") return tomorrow_morning(ctx.day, ctx.minute);
  return std::nullopt;
}

}  // namespace

bool has(std::string_view text, const std::vector<std::string_view>& phrases) {
  // Blanks around both text and phrase make the match whole-word, even at the ends of the text.
  // Punctuation is not treated as a boundary, so the text must already be normalised.
  const std::string padded = " " + std::string(text) + " ";
  for (std::string_view phrase : phrases)
    if (padded.find(" " + std::string(phrase) + " ") != std::string::npos) return true;
  return false;
}

// The order of the tests decides the result. Questions of explanation are dropped first. Resume
// comes before Pause because "stop the pause" contains "pause". Status comes before Pause too:
// "are follow ups paused" and "when do follow ups start again" ask about the state and must not
// change it.
std::optional<Wish> wish(std::string_view text) {
  for (std::string_view question : {"how ", "why ", "what is ", "what does ", "can you explain", "tell me about"})
    if (begins(text, question)) return std::nullopt;
  if (has(text, kFollowUp)) {
    if (has(text, kResumeWords) || has(text, kResumePhrases)) return Wish::Resume;
    if (has(text, kStateWords) && !has(text, kPauseWord)) return Wish::Status;
    if (begins(text, "when ") && has(text, kAgainWords)) return Wish::Status;
    if (has(text, kPauseWords)) return Wish::Pause;
  } else if (has(text, kResumePhrases)) {
    return Wish::Resume;
  }
  // Reached also by texts that matched kFollowUp without a decision: "stop nagging me" has no word
  // from kPauseWords and becomes a pause here.
  if (has(text, kNagging) && has(text, kStopWords)) return Wish::Pause;
  // Quiet phrases need a time word beside them, so "leave me alone until tomorrow" is a pause but
  // "leave me alone" by itself is no wish.
  if (has(text, kQuiet) && has(text, kTimeWords)) return Wish::Pause;
  return std::nullopt;
}

// Days and weeks are fixed lengths of 1440 and 10080 minutes, so "for two days" ends at the same
// clock time two days later.
std::optional<std::int64_t> unit_minutes(std::string_view word) {
  static const std::vector<std::pair<std::string_view, std::int64_t>> kUnits = {
      {"h", 60},   {"hr", 60},   {"hrs", 60},    {"hour", 60},     {"hours", 60}, {"min", 1},
      {"mins", 1}, {"minute", 1}, {"minutes", 1}, {"day", 1440},   {"days", 1440}, {"week", 10080},
      {"weeks", 10080}};
  for (const auto& [w, n] : kUnits)
    if (w == word) return n;
  return std::nullopt;
}

// The gate for every end time read from a message. Unclear covers both text that does not parse
// and a moment that is not strictly later than now; callers rely on that to retry with tomorrow.
// At 09:00, the same time 14 days on is exactly kMostMinutes away and passes, while 09:01 that day
// is TooFar.
Reading checked(std::string_view date, std::string_view time, std::int64_t today, std::int64_t now) {
  const auto day = tasks::day_number(date);
  const auto minute = assistant_tools::valid_time(time);
  if (!day || !minute) return Refusal::Unclear;
  const std::int64_t moment = *day * 1440 + *minute, from = today * 1440 + now;
  if (moment <= from) return Refusal::Unclear;
  if (moment - from > kMostMinutes) return Refusal::TooFar;
  return Until{std::string(date), std::string(time)};
}

Reading tomorrow_morning(std::int64_t today, std::int64_t now) {
  return checked(tasks::date_text(today + 1), "09:00", today, now);
}

// Tries the most exact wording first: a length, then a moment, then loose words for the day. A
// refusal from the first two is already an answer and ends the search, so a length that is too
// long is not replaced by a guess from "today" elsewhere in the message.
Reading read_until(std::string_view text, const reminders::Ctx& ctx) {
  std::string flat;
  const std::vector<std::string> words = words_of(text, flat);
  if (auto length = length_after_for(words, ctx)) return *length;
  if (auto moment = moment_after_until(words, ctx)) return *moment;
  auto any = [&](std::string_view w) { return std::find(words.begin(), words.end(), w) != words.end(); };
  if (any("today") || any("tonight")) return tomorrow_morning(ctx.day, ctx.minute);
  // "for the day" lands here because length_after_for skips "the" and then finds no count before
  // "day".
  if (flat.find("rest of the day") != std::string::npos || flat.find("for the day") != std::string::npos ||
      any("tomorrow"))
    return tomorrow_morning(ctx.day, ctx.minute);
  return Refusal::Unclear;
}

// Splits the local text from the pause view at its first blank into date and time. None means no
// active pause, no end given, or a text without a blank.
std::optional<Until> active_until(const reminders::Ctx& ctx) {
  const reminders::PauseState view = reminders::pause_view(ctx.paused_until, ctx.now, ctx.offset_min);
  if (!view.active || !view.until) return std::nullopt;
  const std::size_t blank = view.until->find(' ');
  if (blank == std::string::npos) return std::nullopt;
  return Until{view.until->substr(0, blank), view.until->substr(blank + 1)};
}

std::string words_for(std::string_view date, std::string_view time, const reminders::Ctx& ctx) {
  std::string words = assistant_tools::when_words(std::string(date), std::string(time), std::nullopt, ctx.day)
                          .value_or(std::string(date) + " " + std::string(time));
  // Lowers the first letter because status puts these words after "until". Only these three leads
  // change; other wording, such as one starting with a name, keeps its capital.
  for (std::string_view lead : {"Today", "Tomorrow", "Yesterday"})
    if (begins(words, lead)) words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return words;
}

assistant_tools::ReadAnswer status(const reminders::Ctx& ctx) {
  using assistant_tools::Tool;
  const auto until = active_until(ctx);
  if (!until)
    return assistant_tools::result(Tool::followups_status, "Follow-ups", "Follow-ups are not paused.",
                                   {{"pause", {{"active", false}, {"until", nullptr}}}}, false, vx::json::object());
  return assistant_tools::result(
      Tool::followups_status, "Follow-ups", "Follow-ups are paused until " + words_for(until->date, until->time, ctx) + ".",
      {{"pause", {{"active", true}, {"until", until->date + " " + until->time}}}}, false, vx::json::object());
}

namespace {

// Writes the pause inside one settings update, so that what was read and what is written belong together: with
// `expected`, only while the stored value still is that one. The value before; none when it was not written.
std::optional<std::string> swap_pause(const assistant_chat::AppBackend& backend, const std::string& next,
                                      const std::optional<std::string>& expected, const reminders::Ctx& ctx) {
  std::optional<std::string> before;
  if (auto error = settings::update([&](settings::AppSettings& s) {
        // The comparison has to happen inside the update: a check made before it could pass while
        // another writer changes the value in between. Leaving early keeps `before` empty, which
        // is how callers learn that nothing was written and why no event is sent.
        if (expected && s.followups_paused_until != *expected) return;
        before = s.followups_paused_until;
        s.followups_paused_until = next;
      }))
    throw vx::Failure(*error);
  // The windows read the pause state, the same payload as the settings screen's own change sends.
  if (before)
    backend.emit("followups-paused",
                 reminders::pause_state_to_json(reminders::pause_view(next, retention::now_utc(), ctx.offset_min)));
  return before;
}

std::string text_or_empty(const vx::json& object, const char* key) {
  const auto at = object.find(key);
  return at != object.end() && at->is_string() ? at->get<std::string>() : "";
}

}  // namespace

// Computes the change without writing it. `resume` counts only as a JSON true, not as "true" or 1,
// and wins over any "untilLocal"; it leaves `next` empty, which clears the stored pause. "before"
// is the setting at this moment and is what apply_planned later compares against.
vx::json plan(const vx::json& payload, const reminders::Ctx& ctx) {
  std::string next;
  const bool resume = payload.is_object() && payload.value("resume", vx::json(false)) == vx::json(true);
  if (!resume) {
    const auto until = payload.is_object() ? payload.find("untilLocal") : payload.end();
    if (!payload.is_object() || until == payload.end() || !until->is_string())
      throw vx::Failure("That is not a card that can change anything.");
    next = reminders::pause_to_stored(until->get<std::string>(), ctx.now, ctx.offset_min);
  }
  return {{"pause", {{"before", settings::load_settings().followups_paused_until}, {"set", next}}}};
}

bool apply_planned(const assistant_chat::AppBackend& backend, const vx::json& planned, const reminders::Ctx& ctx) {
  // Expects the shape that plan returns; the "pause" key is not checked here.
  const vx::json& pause = planned["pause"];
  return swap_pause(backend, text_or_empty(pause, "set"), text_or_empty(pause, "before"), ctx).has_value();
}

// Compares the stored text with "set" exactly. It does not look at the clock, so a pause whose end
// has passed still counts while its value is stored.
bool in_force(const vx::json& planned) {
  const auto pause = planned.is_object() ? planned.find("pause") : planned.end();
  if (pause == planned.end() || !pause->is_object()) return false;
  return settings::load_settings().followups_paused_until == text_or_empty(*pause, "set");
}

vx::json apply(const assistant_chat::AppBackend& backend, const vx::json& payload, const reminders::Ctx& ctx) {
  // Another writer of the setting between the read and the write: read it again.
  for (int attempt = 0; attempt < kPlanAttempts; ++attempt) {
    vx::json planned = plan(payload, ctx);
    if (apply_planned(backend, planned, ctx)) return planned;
  }
  throw vx::Failure(kChangedMeanwhile);
}

void undo(const assistant_chat::AppBackend& backend, const vx::json& undo_data, const reminders::Ctx& ctx) {
  const auto pause = undo_data.is_object() ? undo_data.find("pause") : undo_data.end();
  if (!undo_data.is_object() || pause == undo_data.end()) throw vx::Failure("There is nothing to undo on this card.");
  const vx::json inner = pause->is_object() ? *pause : vx::json::object();
  // The swap run backwards: it writes "before" and expects "set". If the pause was changed after
  // the card was applied, the newer choice stays and the person is told.
  if (!swap_pause(backend, text_or_empty(inner, "before"), text_or_empty(inner, "set"), ctx))
    throw vx::Failure(kChangedMeanwhile);
}

}  // namespace assistant_pause
