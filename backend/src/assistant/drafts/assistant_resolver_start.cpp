// Starting a Draft: every slot the message and the model's form already settle, so that the dialogue only asks
// for what is missing. Reads categories and goals to match names; writes nothing.
#include <algorithm>
#include <array>

#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_pause.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_resolver {

namespace {

// The blank after "by", "before" and "due" keeps a longer word such as "bypass" from counting as
// an opener, since the list is matched against the very start of the text.
constexpr std::array<std::string_view, 5> kDeadlineOpeners = {"by ", "before ", "due ", "latest by", "deadline"};
constexpr std::array<std::string_view, 3> kUrgent = {"urgent", "high priority", "important"};
constexpr std::array<std::string_view, 3> kNegations = {"not", "no", "never"};
constexpr std::array<std::string_view, 6> kCutOff = {"pay", "send", "file", "renew", "submit", "deliver"};
constexpr std::array<std::string_view, 3> kInProgress = {"working on", "started on", "in progress"};
// Longer phrases stand before the shorter ones they end with, because the first match is cut. For
// "Pay rent, this is for work" the entry "this is for " leaves "Pay rent"; trying "for " first
// would leave "Pay rent, this is".
constexpr std::array<std::string_view, 8> kCategoryPhrases = {
    "this is related to ", "it is related to ", "related to ", "it is for ", "this is for ", "for ", "under ", "in "};
constexpr const char* kPauseTooLong = "I can pause follow-ups for up to 2 weeks at a time. Say a shorter time.";

struct Clock {
  std::string today, now;
  std::int64_t minute = 0;
};

// The double modulo brings a negative or too large minute into 0 to 1439: -30 becomes 1410 and
// 1500 becomes 60. `minute` keeps the number beside its text, so that a spoken clock time can be
// compared with now.
Clock clock_of(const reminders::Ctx& ctx) {
  const std::int64_t minute = ((ctx.minute % 1440) + 1440) % 1440;
  return {today_text(ctx.day), now_text(minute), minute};
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool begins(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }
bool ends(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::optional<std::string> non_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::string token_text(std::string_view text) {
  std::string out;
  for (const auto& token : assistant_tools::tokens(text)) {
    if (!out.empty()) out.push_back(' ');
    out += token;
  }
  return out;
}

// True when the form's `when` only repeats the deadline, either as part of the deadline's own
// words or by opening with a deadline word. An empty `when` would count as contained in any
// deadline, so the caller rules that out first.
bool deadline_like(const assistant_tools::Form& form) {
  if (!form.deadline.empty() && contains(token_text(form.deadline), token_text(form.when))) return true;
  const std::string when = utf8::lower(utf8::trim_white_space(form.when));
  return std::any_of(kDeadlineOpeners.begin(), kDeadlineOpeners.end(), [&](auto o) { return begins(when, o); });
}

// The three words before `at`, stripped of the marks around them.
std::vector<std::string> words_before(std::string_view text, std::size_t at) {
  std::vector<std::string> words;
  std::string word;
  // Marks are stripped from both ends of a finished word, so "(not," is kept as "not". A piece
  // made of marks alone adds no word.
  auto flush = [&] {
    while (!word.empty() && !std::isalnum(static_cast<unsigned char>(word.back())) && word.back() != '\'') word.pop_back();
    while (!word.empty() && !std::isalnum(static_cast<unsigned char>(word.front()))) word.erase(0, 1);
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (char c : text.substr(0, at)) {
    if (c == ' ' || c == '\t' || c == '\n') flush();
    else word.push_back(c);
  }
  word.clear();  // the piece just before the word is part of it ("unimportant")
  // Only the nearest three words can negate. In "not that it is important" the list is cut to
  // "that", "it", "is", so the "not" no longer counts.
  if (words.size() > 3) words.erase(words.begin(), words.end() - 3);
  return words;
}

// Looks for a negation word, or a word ending in "n't" such as "isn't", among the three words
// before `at`. The "un" test is needed on its own because words_before drops the piece joined to
// the word.
bool negated(std::string_view lowered, std::string_view word, std::size_t at) {
  if (word == "important" && at >= 2 && lowered.substr(at - 2, 2) == "un") return true;
  for (const auto& before : words_before(lowered, at))
    if (std::find(kNegations.begin(), kNegations.end(), before) != kNegations.end() || ends(before, "n't"))
      return true;
  return false;
}

// An urgency word that is not negated ("not important", "unimportant").
bool sounds_urgent(std::string_view lowered) {
  // A negated hit does not end the search; later hits and the other words are still tried. "Not
  // urgent, but really important" is urgent: "urgent" is negated, but the three words before
  // "important" are "urgent", "but" and "really".
  for (auto word : kUrgent)
    for (auto at = lowered.find(word); at != std::string_view::npos; at = lowered.find(word, at + 1))
      if (!negated(lowered, word, at)) return true;
  return false;
}

bool has_token(const std::vector<std::string>& tokens, std::string_view word) {
  return std::find(tokens.begin(), tokens.end(), word) != tokens.end();
}

void trim_end_marks(std::string& text) {
  text = std::string(utf8::trim_white_space(text));
  while (!text.empty() && (text.back() == '.' || text.back() == ',')) text.pop_back();
  // Trims again because removing a mark can bare a blank: "Call Bob ." becomes "Call Bob " and
  // then "Call Bob".
  text = std::string(utf8::trim_white_space(text));
}

// Cuts "for work" (any of the phrases, then the name) off the end of the title, on a character boundary.
bool cut_category_phrase(std::string& title, std::string_view name) {
  const std::string lowered_name = utf8::lower(name);
  for (auto phrase : kCategoryPhrases) {
    const std::string tail = std::string(phrase) + lowered_name;
    // Each suffix of the title is lower-cased and compared by itself, since lower-casing can
    // change the byte length and an offset found in a lowered copy might not fit the original. The
    // match must reach the end of the title, so a phrase in the middle stays.
    for (std::size_t at = 0; at < title.size();) {
      if (utf8::lower(std::string_view(title).substr(at)) == tail) {
        title.erase(at);
        trim_end_marks(title);
        return true;
      }
      // decode moves `at` past one whole character; this is the loop's only step forward.
      utf8::decode(title, at);
    }
  }
  return false;
}

// Takes a clock time for something already done, so it must be certain, have no implied half of
// the day, and not lie after now. At minute 600, "09:30" (570) is taken and "14:00" (840) is left
// out; a time equal to now is accepted.
void log_time_from(Draft& draft, const std::optional<task_parse::ParsedWhen>& reading, std::int64_t minute) {
  if (!reading || reading->half_implied || !reading->due_time) return;
  const bool certain_time = std::any_of(reading->spans.begin(), reading->spans.end(), [](const auto& span) {
    return (span.kind == "date_time" || span.kind == "time") && span.certain;
  });
  const auto at = tasks::minute_of_day(*reading->due_time);
  if (certain_time && at && *at <= minute) draft.log_time = reading->due_time;
}

std::vector<assistant_tools::Candidate> category_pairs(sqlite3* db) {
  std::vector<assistant_tools::Candidate> out;
  for (const auto& category : tasks::list_categories(db)) out.emplace_back(category.id, category.name);
  return out;
}

// The form's `when` wins over the message, but only if it yields a repeat, a date or a time;
// otherwise the message's reading is used. The two are not mixed, because the first success
// returns. For a task, a `when` that is really the deadline is passed over so it does not become
// the start.
void take_start(Draft& draft, const assistant_tools::Form& form, const std::optional<task_parse::ParsedWhen>& message,
                const Clock& c, bool is_task) {
  if (!form.when.empty() && !(is_task && deadline_like(form))) {
    const auto reading = read(form.when, c.today, c.now);
    if (reading && (reading->repeat || reading->due_date || reading->due_time)) {
      take_when(draft, *reading);
      return;
    }
  }
  if (message) take_when(draft, *message);
}

// Removes the time words and then the category phrase from the title. The order matters: the
// phrase is only cut at the end, so in "Pay rent for work tomorrow" the date has to go before "for
// work" can be found.
void clean_task_title(sqlite3* db, Draft& draft, const Clock& c) {
  if (!draft.title) return;
  std::string title = *draft.title;
  if (const auto reading = read(title, c.today, c.now)) {
    const std::string_view left = utf8::trim_white_space(reading->title);
    // A title made up of time words alone would be left blank, so in that case it keeps its words.
    if (!left.empty()) title = std::string(left);
  }
  trim_end_marks(title);
  std::vector<std::string> names;
  if (draft.category_id) {
    try {
      // The stored name and the name as said can differ, and either may stand in the title, so
      // both are collected. A failed lookup costs only the stored name; the draft goes on.
      for (const auto& [id, name] : assistant_tools::categories(db))
        if (id == *draft.category_id) names.push_back(name);
    } catch (const std::exception&) {
      // no stored name to cut
    }
  }
  if (draft.category_said) names.push_back(*draft.category_said);
  for (const auto& name : names) cut_category_phrase(title, name);
  draft.title = real_title(title);
}

// Relies on take_start having filled the start already, because take_deadline and the comparison
// below both look at due_date.
void start_task(sqlite3* db, Draft& d, const assistant_tools::Form& form, std::string_view message,
                const std::string& lowered, const std::optional<task_parse::ParsedWhen>& reading, const Clock& c) {
  if (!form.deadline.empty())
    if (const auto deadline = read(with_deadline_word(form.deadline), c.today, c.now)) take_deadline(d, *deadline);
  // The message supplies the deadline only when the form's own words gave none.
  if (!d.deadline_date && reading) take_deadline(d, *reading);
  // One moment read as both start and deadline is kept as the deadline alone. Two missing times
  // compare equal, so Friday as start and Friday as deadline, both without a time, also clear the
  // start.
  if (d.deadline_date && d.deadline_date == d.due_date && d.deadline_time == d.due_time) {
    d.due_date.reset();
    d.due_time.reset();
    d.start_half = false;
    d.when_said = false;
  }
  d.reminder = read_reminder(form.remind, c.today, c.now);
  if (!d.reminder && reading) d.reminder = reading->reminder;
  const auto category = named(form.category, message, d.title, category_pairs(db));
  apply_name(category, category ? category->said : std::nullopt, false, d);
  // The goal is looked up only if d.choices is still empty after the category, so an open choice
  // about the category is not joined by one about the goal.
  if (d.choices.empty()) {
    const auto goal = named(form.goal, message, d.title, assistant_tools::goals(db, c.today, false));
    apply_name(goal, goal ? goal->said : std::nullopt, true, d);
  }
  // Has to follow the category step, since it cuts the names found there, and the lookups above
  // are given the title before it is shortened.
  clean_task_title(db, d, c);
  const std::string priority(utf8::trim_white_space(form.priority));
  // A priority in the form always wins; the wording of the message is consulted only when the form
  // has none, and can only set "high".
  if (!priority.empty()) d.priority = priority;
  else if (sounds_urgent(lowered)) d.priority = "high";
  if (!form.notes.empty()) d.notes = form.notes;
  const auto tokens = assistant_tools::tokens(message);
  d.cut_off = std::any_of(kCutOff.begin(), kCutOff.end(), [&](auto w) { return has_token(tokens, w); });
}

// Unlike a new task, an update takes its deadline, category and priority from the form alone, so
// words in the message do not change those slots by accident. The start must be taken before this
// call, because take_deadline compares the deadline with it.
void start_update(sqlite3* db, Draft& d, const assistant_tools::Form& form, const std::string& lowered,
                  const std::optional<task_parse::ParsedWhen>& reading, const Clock& c) {
  d.title = real_title(form.title);
  if (!form.deadline.empty())
    if (const auto deadline = read(with_deadline_word(form.deadline), c.today, c.now)) take_deadline(d, *deadline);
  d.reminder = read_reminder(form.remind, c.today, c.now);
  // `lowered` is the message before its time words are replaced, so "earlier" has to be looked for
  // beside "before". Without "remind" and one of these, a reminder in the message's reading is
  // ignored.
  if (!d.reminder && contains(lowered, "remind") && (contains(lowered, "before") || contains(lowered, "earlier")) &&
      reading)
    d.reminder = reading->reminder;
  if (!form.category.empty()) {
    const auto pairs = category_pairs(db);
    apply_name(Named{assistant_tools::match_name(form.category, pairs), form.category}, form.category, false, d);
  }
  if (!form.priority.empty()) d.priority = form.priority;
  if (!form.status.empty()) d.status = form.status;
  // Phrases such as "working on" set the status only when the form left it open.
  if (!d.status && std::any_of(kInProgress.begin(), kInProgress.end(), [&](auto p) { return contains(lowered, p); }))
    d.status = "in_progress";
  if (!form.notes.empty()) d.notes = form.notes;
}

void start_goal(Draft& d, const assistant_tools::Form& form, const Clock& c) {
  d.title = real_title(form.name);
  if (!form.finish_by.empty()) {
    // Read first as a deadline by putting "by" in front where needed, then as an ordinary date
    // from the bare words if that gave nothing. Only the date is kept; a goal's finish has no time
    // here.
    if (const auto by = read(with_deadline_word(form.finish_by), c.today, c.now))
      d.finish_by = by->deadline_date ? by->deadline_date : by->due_date;
    if (!d.finish_by)
      if (const auto plain = read(form.finish_by, c.today, c.now)) d.finish_by = plain->due_date;
  }
  for (const auto& step : form.steps) {
    Step out;
    // When real_title rejects the step's title, the raw words are kept, so a step is not lost or
    // left without a title.
    out.title = real_title(step.title).value_or(step.title);
    if (!step.when.empty())
      if (const auto when = read(step.when, c.today, c.now)) {
        out.due_date = when->due_date;
        out.due_time = when->due_time;
      }
    out.suggested = step.suggested;
    out.included = true;
    d.steps.push_back(std::move(out));
  }
}

// A wish to resume is checked first and returns at once, so no end time is read for it. Of the
// refusals, only TooFar sets `stop`; any other leaves the draft without an end, for the dialogue
// to ask about.
void start_pause(Draft& d, std::string_view message, const reminders::Ctx& ctx) {
  if (assistant_pause::wish(assistant_router::normalise(message)) == assistant_pause::Wish::Resume) {
    d.resume = true;
    return;
  }
  const auto until = assistant_pause::read_until(message, ctx);
  if (const auto* end = std::get_if<assistant_pause::Until>(&until)) {
    d.due_date = end->date;
    d.due_time = end->time;
    d.when_said = true;
  } else if (std::get<assistant_pause::Refusal>(until) == assistant_pause::Refusal::TooFar) {
    d.stop = kPauseTooLong;
  }
}

}  // namespace

Draft start_draft(sqlite3* db, std::uint8_t job, const assistant_tools::Form& form, std::string_view message,
                  const reminders::Ctx& ctx) {
  using assistant_tools::Tool;
  const Clock c = clock_of(ctx);
  Draft d;
  d.tool = std::string(job_name(job));
  // The whole message is read once here and shared by the cases below, mostly as the fallback for
  // slots the form left empty.
  const auto reading = read(message, c.today, c.now);
  const std::string lowered = utf8::lower(message);
  // Tested before the cast to Tool: a number outside the tools returns a draft holding nothing but
  // the name from job_name.
  if (job >= assistant_tools::kToolCount) return d;
  switch (static_cast<Tool>(job)) {
    case Tool::task_info:
      d.target_words = non_empty(form.task);
      break;
    case Tool::create_task:
    case Tool::create_reminder_item: {
      const bool is_task = static_cast<Tool>(job) == Tool::create_task;
      d.title = real_title(form.title);
      take_start(d, form, reading, c, is_task);
      if (const auto length = read_length(form.length, c.today, c.now)) d.length = length;
      if (is_task) {
        start_task(db, d, form, message, lowered, reading, c);
      } else {
        // With no date or time so far, the words are read again inside a reminder sentence, where
        // "x" stands in for the title. The result counts only if it has a date.
        if (!d.due_date && !d.due_time)
          if (const auto r = read("remind me to x " + form.when, c.today, c.now); r && r->due_date) take_when(d, *r);
        if (!d.title && reading && reading->kind == "reminder") d.title = real_title(reading->title);
      }
      break;
    }
    case Tool::update_task:
    case Tool::move_task:
      d.target_words = non_empty(form.task);
      // A `when` that is filled but cannot be read does not fall back to the message. The message
      // is used only for a move with an empty `when`.
      if (!form.when.empty()) {
        if (const auto when = read(form.when, c.today, c.now)) take_when(d, *when);
      } else if (static_cast<Tool>(job) == Tool::move_task && reading) {
        take_when(d, *reading);
      }
      if (static_cast<Tool>(job) == Tool::update_task) start_update(db, d, form, lowered, reading, c);
      break;
    case Tool::complete_task:
    case Tool::remove_task:
      d.target_words = non_empty(form.task);
      d.note = non_empty(form.note);
      if (static_cast<Tool>(job) == Tool::complete_task) {
        // Length and time come from the whole message here, not from form fields.
        d.length = read_length(message, c.today, c.now);
        log_time_from(d, reading, c.minute);
      }
      break;
    case Tool::log_done:
      d.title = real_title(form.title);
      d.note = non_empty(form.note);
      d.length = read_length(form.length, c.today, c.now);
      // The form's length comes first, then any length in the message. The time below is taken
      // from the form's `when` only.
      if (!d.length) d.length = read_length(message, c.today, c.now);
      if (const auto when = read(form.when, c.today, c.now)) log_time_from(d, when, c.minute);
      break;
    case Tool::create_goal:
      start_goal(d, form, c);
      break;
    case Tool::add_tasks_to_goal:
      d.goal_said = non_empty(form.goal);
      // Task names are kept exactly as given, without the real_title pass that a new goal's steps
      // go through.
      for (const auto& name : form.tasks) d.steps.push_back(Step{name, std::nullopt, std::nullopt, false, true, std::nullopt});
      break;
    case Tool::pause_followups:
      start_pause(d, message, ctx);
      break;
    case Tool::create_snippet: {
      // Blanks inside the title are collapsed, while the notes are trimmed only at their ends, so
      // line breaks within a snippet survive.
      d.title = non_empty(utf8::collapse_white_space(form.title));
      const std::string notes(utf8::trim_white_space(form.notes));
      d.notes = non_empty(notes);
      break;
    }
    default:
      break;
  }
  return d;
}

}  // namespace assistant_resolver
