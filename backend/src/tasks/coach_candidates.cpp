/*
 * Decides what the coach may bring up at this moment and how firmly it answers a postponed task,
 * working from the Facts passed in. One path builds the candidates list, from which cheer takes
 * the completion line and words it through speak. The other is postpone_reply, which has
 * postpone_step choose push, accept or relent. Both end in message for the text and why for the
 * rows beneath it. The daily limits read facts.shown, so a line counts towards them only once the
 * caller's snapshot contains it.
 */
#include "tasks/coach_candidates.hpp"

#include <algorithm>

#include "common/utf8.hpp"
#include "tasks/task_safety.hpp"

namespace coach {

namespace {

constexpr std::uint32_t kDictationQuietSecs = 5;
constexpr std::uint32_t kAfterDoneQuietMin = 10;
constexpr std::uint32_t kMovesForACheer = 3;
constexpr std::uint32_t kMostNudgesPerTask = 3;
constexpr std::uint32_t kMostNudgesPerDay = 5;
constexpr std::uint32_t kDismissalsForSofter = 3;

// Searched for in a lower-cased title framed by spaces, so entries must be lower case and may hold
// a hyphen or an inner space. Plurals need an entry of their own, as "doctor" and "doctors" have.
constexpr std::string_view kSensitiveWords[] = {
    "hospital",  "funeral",  "medicine",     "medicines",  "medication", "tablets",    "doctor",    "doctors",
    "therapy",   "therapist", "cremation",   "burial",     "surgery",    "operation",  "chemo",     "dialysis",
    "biopsy",    "scan",     "clinic",       "hospice",    "icu",        "pharmacy",   "prescription", "dentist",
    "vet",       "memorial", "condolence",   "condolences", "shraddh",   "last rites", "blood test", "x-ray",
    "xray",      "mri"};

constexpr std::string_view kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                                          "Sunday"};

// Day 0 is a Thursday, as in a count from 1 January 1970: (0 + 3) % 7 = 3. The added 7 keeps the
// index in range for negative days: day -4 gives -1, then 6, Sunday.
std::string weekday_name(std::int64_t day) {
  const std::int64_t index = ((day + 3) % 7 + 7) % 7;
  return std::string(kWeekdays[index]);
}

// No task is chosen yet, so others holds every open title, including that of the task the line may
// turn out to be about. The main voice stands until the caller replaces it.
Slots base_slots(const Facts& facts) {
  Slots slots;
  for (const auto& t : facts.tasks) slots.others.push_back(t.title);
  slots.others.insert(slots.others.end(), facts.plan_titles.begin(), facts.plan_titles.end());
  slots.name = facts.name;
  slots.character = facts.character;
  return slots;
}

// The title is passed in because the task may no longer be among the open ones, as after a
// completion; such a task keeps the main voice.
Candidate task_candidate(const Facts& facts, Situation situation, std::int64_t task_id, const std::string& title) {
  Candidate c = base_slots(facts);
  c.situation = situation;
  c.task_id = task_id;
  c.task = title;
  if (const TaskFacts* t = facts.task(task_id)) c.character = facts.voice_of(*t);
  return c;
}

std::uint32_t lines_today(const Facts& facts, auto&& keep) {
  return static_cast<std::uint32_t>(std::count_if(
      facts.shown.begin(), facts.shown.end(), [&](const Shown& s) { return s.day == facts.day && keep(s); }));
}

// The starting number of pushes per task and day, before ladder_max lowers it.
std::uint32_t ladder_of(Character voice) {
  switch (voice) {
    case Character::Mother: case Character::Father: return 2;
    case Character::Plain: return 0;
    default: return 3;  // the friend voices and the boss
  }
}

// The until day itself is free again: an entry until day 20 still holds on day 19 but not on day
// 20.
bool not_now_until_later(const Facts& facts, std::int64_t task_id) {
  return std::any_of(facts.not_now.begin(), facts.not_now.end(),
                     [&](const auto& entry) { return entry.first == task_id && entry.second > facts.day; });
}

bool day_is_heavy(const Facts& facts) { return facts.stress || facts.personal || facts.crisis; }

// The calm rule for a voice, with T: the task title sounds sensitive.
bool calm_rule(const Facts& facts, Character voice, bool sensitive_title) {
  // Comes first so that not even facts.sensitive makes these two voices calm.
  if (voice == Character::Mother || voice == Character::Plain) return false;
  if (facts.sensitive) return true;
  if (is_friend(voice)) return sensitive_title || day_is_heavy(facts);
  // Father and Boss are the voices that get this far, so dismissals and the first week soften them
  // but not the friend voices.
  return sensitive_title || day_is_heavy(facts) || facts.dismissals_in_row >= kDismissalsForSofter ||
         facts.first_week;
}

// The first match wins, so a heavy day is named even when the title is sensitive too.
std::string softer_reason(const Facts& facts) {
  if (day_is_heavy(facts)) return "You said today is a lot";
  if (facts.first_week) return "It is your first week";
  if (facts.dismissals_in_row >= kDismissalsForSofter) return "Recent follow-ups were dismissed";
  return "This task sounds sensitive";
}

}  // namespace

bool Facts::important(const TaskFacts& t) const {
  // A planned task is recognised by its exact title, not its id, so two tasks sharing a planned
  // title both count.
  return t.high || t.due_today || std::find(plan_titles.begin(), plan_titles.end(), t.title) != plan_titles.end();
}

const TaskFacts* Facts::task(std::int64_t id) const {
  for (const auto& t : tasks)
    if (t.id == id) return &t;
  return nullptr;
}

Character Facts::voice_of(const TaskFacts& t) const { return t.voice.value_or(character); }

// The pointers refer into facts.tasks, so the result must not outlive the facts or a change to
// that vector.
std::vector<const TaskFacts*> candidate_order(const Facts& facts) {
  std::vector<const TaskFacts*> order;
  for (const auto& t : facts.tasks) order.push_back(&t);
  std::stable_sort(order.begin(), order.end(), [&](const TaskFacts* a, const TaskFacts* b) {
    return facts.important(*a) && !facts.important(*b);
  });
  return order;
}

std::vector<Candidate> candidates(const Facts& facts) {
  std::vector<Candidate> list;
  // An unset since_dictation_secs blocks nothing, and at exactly 5 seconds the coach may speak
  // again. Crisis ends here, before the stress line can be offered.
  if (facts.dictation_live || (facts.since_dictation_secs && *facts.since_dictation_secs < kDictationQuietSecs) ||
      facts.quiet_now || facts.paused || facts.crisis || facts.full_screen)
    return list;
  if (facts.stress || facts.personal) {
    Candidate stress = base_slots(facts);
    stress.situation = {Kind::Stress};
    list.push_back(std::move(stress));
    return list;
  }
  if (facts.just_done && facts.just_done->moved >= kMovesForACheer) {
    Candidate done = task_candidate(facts, {Kind::Done}, facts.just_done->task_id, facts.just_done->title);
    done.count = facts.just_done->moved;
    list.push_back(std::move(done));
  }
  // Placed after the cheer so that a completion can still be cheered at once, while check-ins and
  // reminders wait: held at 9 minutes, let through at 10.
  if (facts.since_done_min && *facts.since_done_min < kAfterDoneQuietMin) return list;
  for (const auto& [moment, kind] : {std::pair{&facts.checkin_moment, Kind::Checkin},
                                     std::pair{&facts.remind_moment, Kind::Remind}}) {
    if (!*moment) continue;
    Candidate c = task_candidate(facts, {kind}, (*moment)->task_id, (*moment)->title);
    c.time = (*moment)->time;
    list.push_back(std::move(c));
  }
  return list;
}

bool eligible(const Facts& facts, const Candidate& candidate) {
  if (candidate.situation.kind != Kind::Done) return true;
  return !History::shown_since(facts.shown, {Kind::Done}, candidate.task_id.has_value(),
                               candidate.task_id.value_or(0), facts.day);
}

// A slot without a value adds no row, so one routine serves every situation; the labels change
// because the same goal and done slots cover last week, this week or today.
WhyRows why(const Facts& facts, Situation situation, const Slots& slots, bool calm, Character character) {
  WhyRows rows;
  auto add = [&rows](std::string label, const std::optional<std::string>& value) {
    if (value) rows.emplace_back(std::move(label), *value);
  };
  const bool quiet = situation.kind == Kind::Quiet;
  rows.emplace_back("Today", weekday_name(facts.day));
  add("Task", slots.value("task"));
  add(quiet ? "Last week's goal" : "Your weekly goal", slots.value("goal"));
  add(quiet ? "Done last week" : situation.kind == Kind::Eod ? "Done today" : "Done this week", slots.value("done"));
  add("Still to go", slots.value("left"));
  add("Working days left", slots.value("days"));
  add("Times moved", slots.value("count"));
  add("Due", slots.value("due") ? slots.value("due") : slots.value("time"));
  // Read as bare numbers, since value would add the unit that the label already gives.
  if (slots.open) rows.emplace_back("Open tasks", std::to_string(*slots.open));
  if (slots.carried) rows.emplace_back("Carried over", std::to_string(*slots.carried));
  add("New time", slots.value("when"));
  rows.emplace_back("Follow-up style", std::string(display_name(character)));
  // Mother and Plain can arrive here calm, because a relent is calm in every voice, but they get
  // no such row.
  if (calm && character != Character::Plain && character != Character::Mother)
    rows.emplace_back("Softer today", softer_reason(facts));
  return rows;
}

// A friend voice starts at 3, drops to 2 for an unimportant task and to 1 in the first week or
// after three dismissals. The check for most > 0 keeps Plain's unsigned 0 from wrapping round.
std::uint32_t ladder_max(const Facts& facts, const TaskFacts& task) {
  std::uint32_t most = ladder_of(facts.voice_of(task));
  if (!facts.important(task) && most > 0) --most;
  if (facts.first_week || facts.dismissals_in_row >= kDismissalsForSofter) most = std::min<std::uint32_t>(most, 1);
  return most;
}

// The order matters: distress in the reason, a heavy day, a pause or a sensitive title is tested
// before the voice and quiet hours, so these relent even where Plain would merely accept. The push
// ladder is consulted last.
Situation postpone_step(const Facts& facts, const TaskFacts& task, std::string_view reason) {
  const Situation relent{Kind::Relent}, accept{Kind::Accept};
  if (!utf8::trim_white_space(reason).empty() && task_safety::concern_of(reason) != task_safety::Concern::None)
    return relent;
  if (day_is_heavy(facts) || facts.paused || facts.sensitive) return relent;
  if (is_sensitive_title(task.title)) return relent;
  if (facts.voice_of(task) == Character::Plain || facts.quiet_now) return accept;
  if (not_now_until_later(facts, task.id)) return accept;
  if (History::task_today(facts.shown, task.id, facts.day) >= kMostNudgesPerTask) return accept;
  if (lines_today(facts, [](const Shown& s) { return s.task_id && counts_as_nudge(s.situation); }) >
      kMostNudgesPerDay)
    return accept;
  // Today's pushes on this task set the next level: after one push with a most of 2 comes level 2,
  // and after two the postponement is accepted.
  const std::uint32_t pushes =
      lines_today(facts, [&](const Shown& s) { return s.task_id == task.id && s.situation.kind == Kind::Push; });
  const std::uint32_t most = ladder_max(facts, task);
  if (pushes >= most) return accept;
  return push(static_cast<int>(std::min<std::uint32_t>(pushes + 1, 3)));
}

std::optional<Message> postpone_reply(const Facts& facts, std::int64_t task_id, std::string_view reason,
                                      std::string_view when, std::uint64_t seed) {
  const TaskFacts* task = facts.task(task_id);
  if (!task) return std::nullopt;
  const Situation step = postpone_step(facts, *task, reason);
  const Character voice = facts.voice_of(*task);
  // A relent is forced calm because calm_rule knows nothing of the reason given and refuses Mother
  // and Plain.
  const bool calm = step.kind == Kind::Relent || calm_rule(facts, voice, is_sensitive_title(task->title));
  Slots slots = base_slots(facts);
  slots.task_id = task->id;
  slots.task = task->title;
  slots.time = task->time;
  slots.due = task->due;
  // Left unset for a push or relent, where the new time is not being agreed to, so no "New time"
  // row appears.
  if (step.kind == Kind::Accept) slots.when = std::string(when);
  slots.situation = step;
  slots.character = voice;
  Message reply = message(calm, voice, step, slots, facts.shown, facts.day, seed);
  reply.why = why(facts, step, slots, calm, voice);
  if (step.kind == Kind::Push)
    reply.why.emplace_back("Push-back",
                           std::to_string(step.level) + " of " + std::to_string(ladder_max(facts, *task)));
  return reply;
}

// Each run of letters, digits and hyphens is kept and anything between runs becomes one space:
// "Book X-ray, 9am" turns into " book x-ray 9am ". The outer spaces let a word match at either
// end, while "scanner" does not match "scan".
bool is_sensitive_title(std::string_view title) {
  std::string framed = " ";
  bool in_word = false;
  const std::string lower = utf8::lower(title);
  for (std::size_t at = 0; at < lower.size();) {
    const std::size_t begin = at;
    const char32_t c = utf8::decode(lower, at);
    if (c == '-' || utf8::is_alphanumeric(c)) {
      framed.append(lower, begin, at - begin);
      in_word = true;
    } else if (in_word) {
      framed += ' ';
      in_word = false;
    }
  }
  if (in_word) framed += ' ';
  return std::any_of(std::begin(kSensitiveWords), std::end(kSensitiveWords), [&](std::string_view word) {
    return framed.find(" " + std::string(word) + " ") != std::string::npos;
  });
}

bool calm_for(const Facts& facts, const Slots& slots) {
  const auto title = slots.value("task");
  return calm_rule(facts, slots.character, title && is_sensitive_title(*title));
}

// Calm is settled once and given to both message and why, so the wording and the "Softer today"
// row rest on the same decision.
Message speak(const Facts& facts, const Slots& slots, std::uint64_t seed) {
  const bool calm = calm_for(facts, slots);
  Message said = message(calm, slots.character, slots.situation, slots, facts.shown, facts.day, seed);
  said.why = why(facts, slots.situation, slots, calm, slots.character);
  return said;
}

// Going through candidates applies its silence rules here as well; on a stress day the list holds
// no done entry, so there is no cheer.
std::optional<Message> cheer(const Facts& facts, std::uint64_t seed) {
  const auto list = candidates(facts);
  const auto done =
      std::find_if(list.begin(), list.end(), [](const Candidate& c) { return c.situation.kind == Kind::Done; });
  if (done == list.end() || !eligible(facts, *done)) return std::nullopt;
  Message said = speak(facts, *done, seed);
  if (said.character == Character::Plain) return std::nullopt;
  return said;
}

}  // namespace coach
