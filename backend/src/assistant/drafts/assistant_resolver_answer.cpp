// A pressed chip or a typed reply put into the slot the open question asked about, with the bookkeeping that
// keeps an answered question from being asked again.
#include <algorithm>
#include <array>
#include <charconv>

#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_pause.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_resolver {

namespace {

// Matched against the whole reply, so "nothing" skips but "nothing on Monday" does not.
constexpr std::array<std::string_view, 11> kSkipWords = {"no",         "none",       "nope",        "skip",
                                                         "nothing",    "no idea",    "not sure",    "dont know",
                                                         "don't know", "no deadline", "no reminder"};
// Searched for anywhere in the reply. "p.m." has to be listed because says_pm looks for the two
// letters side by side.
constexpr std::array<std::string_view, 5> kAfternoonWords = {"p.m.", "evening", "afternoon", "in the evening",
                                                             "in the afternoon"};
// Both limits are compared with utf8::length, not with the byte size.
constexpr std::size_t kSnippetTextMost = 2000, kTriggerMost = 80;
constexpr const char* kPauseTooLong = "I can pause follow-ups for up to 2 weeks at a time. Say a shorter time.";

// Taken lets answer close the question; NotRead leaves it open and counts a try. A helper that can
// also end with a sentence returns a variant of this and a string.
enum class Outcome { Taken, NotRead };

bool begins(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Lower-cases the reply and drops trailing dots before the comparison, so "Skip..." counts as
// "skip".
bool is_skip(std::string_view text) {
  std::string said = utf8::lower(text);
  while (!said.empty() && said.back() == '.') said.pop_back();
  return std::find(kSkipWords.begin(), kSkipWords.end(), said) != kSkipWords.end();
}

// from_chars accepts a minus but no plus, so one leading plus is removed first. The whole text
// must be used up: "30" gives 30, while "30x", an empty text and a number too big for 64 bits give
// nullopt.
std::optional<std::int64_t> whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

// "pm" as a word of its own or right after a digit ("9pm"), never inside another word.
bool says_pm(std::string_view lowered) {
  // In "9pm" the match is at 1, after a digit and at the end of the text, so it counts. In "rpm"
  // the letter before it rules it out, and the search goes on from the next position.
  for (auto at = lowered.find("pm"); at != std::string_view::npos; at = lowered.find("pm", at + 1)) {
    const bool before_ok = at == 0 || !is_letter(lowered[at - 1]);
    const bool after_ok = at + 2 >= lowered.size() || !(is_letter(lowered[at + 2]) || is_digit(lowered[at + 2]));
    if (before_ok && after_ok) return true;
  }
  return false;
}

// "night" counts for the evening, but "midnight" is the morning half.
bool says_night(std::string_view lowered) {
  // In "midnight" the match is at 3 and the three letters before it are "mid", so it is passed
  // over. In "tonight" it is at 2, too early for "mid" to fit, so it counts.
  for (auto at = lowered.find("night"); at != std::string_view::npos; at = lowered.find("night", at + 1))
    if (at < 3 || lowered.substr(at - 3, 3) != "mid") return true;
  return false;
}

// Compares whole words, so "team" does not count. Outer dots are stripped, which makes "am." match
// but leaves "a.m." as "a.m"; take_half therefore looks for "a.m." itself.
bool has_word_am(std::string_view lowered) {
  const std::string words = utf8::collapse_white_space(lowered);
  for (std::size_t at = 0; at < words.size();) {
    // After the last word find gives npos; min turns that into the text's end, and the next start
    // then lies past the end and stops the loop.
    const std::size_t blank = std::min(words.find(' ', at), words.size());
    std::string_view w = std::string_view(words).substr(at, blank - at);
    at = blank + 1;
    while (!w.empty() && w.front() == '.') w.remove_prefix(1);
    while (!w.empty() && w.back() == '.') w.remove_suffix(1);
    if (w == "am") return true;
  }
  return false;
}

// Moves a clock time into the chosen half of the day. "09:30" in the afternoon is minute 570, hour
// 9 + 12 = 21, so minute 1290; "12:15" in the morning is hour 12 % 12 = 0, so minute 15. An absent
// time, or one not five characters long, gives nullopt.
std::optional<std::string> with_half(const std::optional<std::string>& time, bool afternoon) {
  const auto minute = time && time->size() == 5 ? tasks::minute_of_day(*time) : std::nullopt;
  if (!minute) return std::nullopt;
  const std::int64_t hour = *minute / 60 % 12 + (afternoon ? 12 : 0);
  return assistant_tools::clock_hm(hour * 60 + *minute % 60);
}

Outcome take_half(Draft& d, const Reply& reply) {
  const std::string lowered = utf8::lower(reply.text);
  const bool afternoon = reply.chip == "pm" || says_pm(lowered) || says_night(lowered) ||
                         std::any_of(kAfternoonWords.begin(), kAfternoonWords.end(),
                                     [&](auto w) { return contains(lowered, w); });
  const bool morning = reply.chip == "am" || contains(lowered, "morning") || contains(lowered, "a.m.") ||
                       has_word_am(lowered) || contains(lowered, "midnight");
  // Equal flags mean the reply names neither half or both, as in "morning or evening", and the
  // Draft stays untouched.
  if (afternoon == morning) return Outcome::NotRead;
  // One reply settles one time. When both halves are open the start goes first and deadline_half
  // stays set.
  if (d.start_half) {
    d.due_time = with_half(d.due_time, afternoon);
    d.start_half = false;
  } else if (d.deadline_half) {
    d.deadline_time = with_half(d.deadline_time, afternoon);
    d.deadline_half = false;
  }
  return Outcome::Taken;
}

Outcome take_date(Draft& d, const Reply& reply, const std::string& today, const std::string& now) {
  std::optional<std::string> chosen;
  if (begins(reply.chip, "date:")) {
    chosen = reply.chip.substr(5);
  } else if (const auto reading = read(reply.text, today, now); reading && reading->due_date) {
    auto listed = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), *reading->due_date) != list.end();
    };
    // A typed date counts only when it is one of the dates on offer.
    if (listed(d.start_dates) || listed(d.deadline_dates)) chosen = reading->due_date;
  }
  if (!chosen) return Outcome::NotRead;
  // Two or more start dates mean the start is the ambiguous one; otherwise the date belongs to the
  // deadline. Clearing the list marks the ambiguity as settled.
  if (d.start_dates.size() >= 2) {
    d.due_date = chosen;
    d.start_dates.clear();
  } else {
    d.deadline_date = chosen;
    d.deadline_dates.clear();
  }
  return Outcome::Taken;
}

// A pick among the choices; a declined task ends with kLeftIt.
std::variant<Outcome, std::string> take_choice(Draft& d, const std::string& field, const Reply& reply) {
  std::optional<std::int64_t> picked;
  if (begins(reply.chip, "id:")) {
    const auto id = whole_number(std::string_view(reply.chip).substr(3));
    // The id must be among the Draft's current choices, so a chip from a different list picks
    // nothing.
    if (id && std::any_of(d.choices.begin(), d.choices.end(), [&](const Choice& c) { return c.id == *id; }))
      picked = id;
  } else if (!reply.text.empty()) {
    std::vector<assistant_tools::Candidate> pairs;
    for (const auto& c : d.choices) pairs.emplace_back(c.id, c.label);
    // A typed name has to match exactly one label. When several fit, nothing is picked and the
    // reply can still count as a refusal below.
    const auto match = assistant_tools::match_name(reply.text, pairs);
    if (match.kind == assistant_tools::Match::Kind::One) picked = match.found.front().first;
  }
  if (picked) {
    (field == "category" ? d.category_id : field == "goal" ? d.goal_id : d.target_id) = picked;
    d.choices.clear();
    return Outcome::Taken;
  }
  if (reply.chip == "none" || (!reply.text.empty() && (is_skip(reply.text) || contains(utf8::lower(reply.text), "none of")))) {
    d.choices.clear();
    // The name as said is dropped with the refusal, so the Draft no longer carries a goal or
    // category the person declined.
    if (field == "goal") d.goal_said.reset();
    if (field == "category") d.category_said.reset();
    // The returned sentence makes answer leave before its own bookkeeping, so the open field has
    // to be cleared here.
    if (field == "task") {
      d.field.reset();
      return std::string(kLeftIt);
    }
    return Outcome::Taken;
  }
  return Outcome::NotRead;
}

Outcome take_title(Draft& d, const Reply& reply, const std::string& today, const std::string& now) {
  const auto reading = read(reply.text, today, now);
  // With a reading, the title comes from the parser's title rather than the full reply, and
  // real_title cleans either one.
  const auto title = real_title(reading ? reading->title : reply.text);
  if (!title) return Outcome::NotRead;
  d.title = title;
  // A time mentioned along with the title fills an empty start only; a date or time already in the
  // Draft is kept.
  if (reading && !d.due_date && !d.due_time) take_when(d, *reading);
  return Outcome::Taken;
}

// "dt:YYYY-MM-DD HH:MM" split at its blank.
std::optional<std::pair<std::string, std::string>> date_time_chip(std::string_view chip) {
  if (!begins(chip, "dt:")) return std::nullopt;
  const std::string_view rest = chip.substr(3);
  const auto blank = rest.find(' ');
  // Without a blank there is no time part, and the caller goes on to try its other ways of reading
  // the reply.
  if (blank == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(rest.substr(0, blank)), std::string(rest.substr(blank + 1))};
}

Outcome take_when_reply(Draft& d, const std::string& field, const Reply& reply, const std::string& today,
                        const std::string& now) {
  // Declining is an answer for "start" alone. For "moveTo" and "remindAt" a "none" chip falls
  // through and, with no text, is not read.
  if (field == "start" && reply.chip == "none") return Outcome::Taken;
  if (const auto at = date_time_chip(reply.chip)) {
    d.due_date = at->first;
    d.due_time = at->second;
    // The chip carries a full clock time, so no morning-or-afternoon question is left to ask.
    d.start_half = false;
    d.when_said = true;
    return Outcome::Taken;
  }
  // A date chip sets the day and leaves due_time as it was.
  if (begins(reply.chip, "date:")) {
    d.due_date = reply.chip.substr(5);
    d.when_said = true;
    return Outcome::Taken;
  }
  const auto reading = read(reply.text, today, now);
  // A reading that holds just a title or a duration does not answer a question about when.
  if (reading && (reading->repeat || reading->due_date || reading->due_time)) {
    take_when(d, *reading);
    return Outcome::Taken;
  }
  return Outcome::NotRead;
}

Outcome take_length(Draft& d, const Reply& reply, const std::string& today, const std::string& now) {
  // Declining leaves length unset; the slot's entry in asked is what records that the question was
  // answered.
  if (reply.chip == "none" || (!reply.text.empty() && is_skip(reply.text))) return Outcome::Taken;
  if (begins(reply.chip, "min:"))
    if (const auto n = whole_number(std::string_view(reply.chip).substr(4))) {
      d.length = n;
      return Outcome::Taken;
    }
  if (const auto length = read_length(reply.text, today, now)) {
    d.length = length;
    return Outcome::Taken;
  }
  return Outcome::NotRead;
}

Outcome take_deadline_reply(Draft& d, const Reply& reply, const std::string& today, const std::string& now) {
  if (reply.chip == "none" || (!reply.text.empty() && is_skip(reply.text))) return Outcome::Taken;
  if (const auto at = date_time_chip(reply.chip)) {
    d.deadline_date = at->first;
    d.deadline_time = at->second;
    return Outcome::Taken;
  }
  // The added word makes a bare day read as a deadline: "Friday" alone could be taken for a start,
  // "by Friday" fills deadline_date, the field tested next.
  const auto reading = read(with_deadline_word(reply.text), today, now);
  if (reading && reading->deadline_date) {
    take_deadline(d, *reading);
    return Outcome::Taken;
  }
  return Outcome::NotRead;
}

Outcome take_pause(Draft& d, const Reply& reply, const reminders::Ctx& ctx) {
  if (const auto at = date_time_chip(reply.chip)) {
    d.due_date = at->first;
    d.due_time = at->second;
    d.when_said = true;
    return Outcome::Taken;
  }
  auto until = assistant_pause::read_until(reply.text, ctx);
  const auto* refusal = std::get_if<assistant_pause::Refusal>(&until);
  // A bare length such as "3 days" may be unclear alone, so it is tried once more as "for 3 days".
  // Other refusals are not retried.
  if (refusal && *refusal == assistant_pause::Refusal::Unclear && !reply.text.empty())
    until = assistant_pause::read_until("for " + reply.text, ctx);
  if (const auto* end = std::get_if<assistant_pause::Until>(&until)) {
    d.due_date = end->date;
    d.due_time = end->time;
    d.when_said = true;
    return Outcome::Taken;
  }
  if (std::get<assistant_pause::Refusal>(until) == assistant_pause::Refusal::TooFar) {
    // Too long a pause counts as Taken: the question closes, and the sentence travels in stop
    // instead of a date.
    d.stop = kPauseTooLong;
    return Outcome::Taken;
  }
  return Outcome::NotRead;
}

}  // namespace

// Sends the reply to the reader for the open field, then does the shared bookkeeping. A Draft with
// no open field, or one not listed here, ends as NotRead.
Answer answer(sqlite3* db, Draft& d, const Reply& given, const reminders::Ctx& ctx) {
  // Trimmed once here, so the helpers can treat empty() as "nothing typed", even for a reply of
  // blanks.
  const Reply reply{given.chip, std::string(utf8::trim_white_space(given.text))};
  const std::string today = today_text(ctx.day);
  const std::string now = now_text(ctx.minute);
  const std::string field = d.field.value_or("");
  std::variant<Outcome, std::string> outcome = Outcome::NotRead;
  if (field == "half") {
    outcome = take_half(d, reply);
  } else if (field == "date") {
    outcome = take_date(d, reply, today, now);
  } else if (field == "category" || field == "goal" || field == "task") {
    outcome = take_choice(d, field, reply);
  } else if (field == "title") {
    outcome = take_title(d, reply, today, now);
  } else if (field == "start" || field == "moveTo" || field == "remindAt") {
    outcome = take_when_reply(d, field, reply, today, now);
  } else if (field == "length") {
    outcome = take_length(d, reply, today, now);
  } else if (field == "target") {
    if (!reply.text.empty()) {
      d.target_words = reply.text;
      const std::string_view tool = utf8::trim_white_space(d.tool);
      try {
        const auto found = find_tasks_in(db, reply.text, tool == "remove_task", tool == "task_info");
        // One match and several both count as Taken. The found tasks are not stored; only the
        // words are kept in target_words.
        outcome = std::holds_alternative<std::monostate>(found) ? Outcome::NotRead : Outcome::Taken;
      } catch (const vx::Failure& failure) {
        // A store failure becomes a Failed answer, which leaves the question open and the tries
        // unchanged.
        outcome = std::string(failure.what());
      }
    }
  } else if (field == "reminder") {
    if (begins(reply.chip, "choice:")) {
      d.reminder = reply.chip.substr(7);
      outcome = Outcome::Taken;
    } else if (const auto key = read_reminder(reply.text, today, now)) {
      d.reminder = key;
      outcome = Outcome::Taken;
    }
  } else if (field == "deadline") {
    outcome = take_deadline_reply(d, reply, today, now);
  } else if (field == "pauseUntil") {
    outcome = take_pause(d, reply, ctx);
  } else if (field == "snippetText") {
    if (!reply.text.empty() && utf8::length(reply.text) <= kSnippetTextMost) {
      d.notes = reply.text;
      outcome = Outcome::Taken;
    }
  } else if (field == "snippetTrigger") {
    // White space is collapsed before counting, so runs of blanks do not use up the limit.
    const std::string trigger = utf8::collapse_white_space(reply.text);
    const std::size_t n = utf8::length(trigger);
    if (n >= 1 && n <= kTriggerMost) {
      d.title = trigger;
      outcome = Outcome::Taken;
    }
  }
  // Has to come before std::get<Outcome>, which would throw if the variant held a sentence.
  if (const auto* sentence = std::get_if<std::string>(&outcome)) return {Answer::Kind::Failed, *sentence};
  if (std::get<Outcome>(outcome) == Outcome::NotRead) {
    // The field stays set, so the next reply goes to the same question.
    ++d.tries;
    return {Answer::Kind::NotRead, {}};
  }
  // Each slot is listed once even if it is asked about again. Clearing field and tries lets the
  // next question start fresh.
  if (!Draft::was_asked(d.asked, field)) d.asked.push_back(field);
  d.field.reset();
  d.tries = 0;
  return {Answer::Kind::Taken, {}};
}

}  // namespace assistant_resolver
