/*
 * Supplies what the dialogue about putting a task off needs: its state as JSON, a test for answers
 * such as "later", the words for the new moment and the coach's closing line. new_moment feeds
 * when_words, whose text fits the `when` that closing_line takes, and closing_line gathers its
 * material through facts_for. Nothing is kept here between calls; what lasts is the reminders
 * memory that closing_line loads from the database, adds its line to and saves.
 */
#include "assistant/router/assistant_pushback.hpp"

#include <algorithm>
#include <limits>

#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/json_read.hpp"
#include "tasks/reminders_facts.hpp"
#include "tasks/reminders_phrases.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_pushback {

namespace {

// Compared with the whole normalised message, so an entry has to be spelled exactly as normalise
// returns it.
const assistant_router::Phrases kLater = {"later",        "not now",       "not today",      "maybe later",
                                          "later today",  "later please",  "not right now",  "not now please"};

// The range is checked before the cast, which would otherwise wrap: 4294967296 would turn into 0
// and -1 into 4294967295.
std::uint32_t count_of(const vx::json& value) {
  const std::int64_t n = json_read::integer(value);
  if (n < 0 || n > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
    throw json_read::Error(json_read::invalid_value(value, "u32"));
  return static_cast<std::uint32_t>(n);
}

}  // namespace

vx::ordered_json to_json(const Ladder& ladder) {
  vx::ordered_json out = vx::ordered_json::object();
  out["asked"] = ladder.asked;
  out["shown"] = ladder.shown;
  out["ended"] = ladder.ended;
  out["relented"] = ladder.relented;
  out["said"] = vx::or_null(ladder.said);
  return out;
}

Ladder ladder_from_json(const vx::json& value) {
  // Each number passed to find is the value's place in the array form, so it must keep to the
  // order in which to_json writes the keys.
  const json_read::Fields fields(value, "Ladder", 5);
  Ladder out;
  if (const vx::json* v = fields.find(0, "asked")) out.asked = count_of(*v);
  if (const vx::json* v = fields.find(1, "shown")) out.shown = count_of(*v);
  if (const vx::json* v = fields.find(2, "ended")) out.ended = json_read::boolean(*v);
  if (const vx::json* v = fields.find(3, "relented")) out.relented = json_read::boolean(*v);
  if (const vx::json* v = fields.find(4, "said")) out.said = json_read::opt_text(*v);
  return out;
}

bool says_later(std::string_view message) {
  const std::string t = assistant_router::normalise(message);
  return std::find(kLater.begin(), kLater.end(), t) != kLater.end();
}

std::pair<std::optional<std::string>, std::optional<std::string>> new_moment(const tasks::Task& task,
                                                                          const assistant_resolver::Draft& draft) {
  const std::optional<std::string> date = draft.due_date ? draft.due_date : task.due_date;
  std::optional<std::string> time = draft.due_time;
  // A task due at 18:40 that moves to another date keeps 18:40. When the draft has neither date
  // nor time, the task's date comes back without a time, so when_words names just the day.
  if (!time && draft.due_date) time = task.due_time;
  return {date, time};
}

std::string when_words(const tasks::Task& task, const assistant_resolver::Draft& draft, const reminders::Ctx& ctx) {
  const auto [date, time] = new_moment(task, draft);
  const std::optional<std::int64_t> day = date ? tasks::day_number(*date) : std::nullopt;
  // Covers both a missing date and one that day_number cannot read.
  if (!day) return "later";
  const std::optional<std::int64_t> minute = time ? assistant_tools::valid_time(*time) : std::nullopt;
  if (!minute) return reminders::day_phrase(ctx.day, *day);
  if (*day == ctx.day) return "today at " + assistant_tools::clock(*minute);
  return reminders::due_phrase(ctx.day, *day, *minute);
}

coach::Facts facts_for(sqlite3* db, const reminders::Ctx& ctx, std::string_view voice, const tasks::Task& task,
                       const reminders::Memory& memory) {
  reminders::Ctx spoken = ctx;
  spoken.main_person = std::string(voice);
  coach::Facts facts = reminders::build_facts(db, spoken, memory, {task});
  // A voice set on the task itself would compete with the main person's, which was replaced above
  // in a copy of the context.
  for (coach::TaskFacts& t : facts.tasks) t.voice.reset();
  return facts;
}

std::optional<std::string> closing_line(sqlite3* db, const reminders::Ctx& ctx, std::string_view voice,
                                        const tasks::Task& task, std::string_view when, std::uint64_t seed) {
  const auto character = reminders::character_of(voice);
  if (!character || *character == coach::Character::Plain) return std::nullopt;
  try {
    reminders::Memory memory = reminders::Memory::load(db);
    coach::Facts facts = facts_for(db, ctx, voice, task, memory);
    // Guards front() below, which is undefined on an empty list.
    if (facts.tasks.empty()) return std::nullopt;
    const coach::TaskFacts& first = facts.tasks.front();
    // Has to be set before calm_for reads the facts.
    facts.sensitive = coach::is_sensitive_title(first.title);
    coach::Slots slots;
    // The list takes in the task's own title as well, followed by the plan titles.
    for (const coach::TaskFacts& t : facts.tasks) slots.others.push_back(t.title);
    slots.others.insert(slots.others.end(), facts.plan_titles.begin(), facts.plan_titles.end());
    slots.name = facts.name;
    slots.task_id = first.id;
    slots.task = first.title;
    slots.time = first.time;
    slots.due = first.due;
    slots.when = std::string(when);
    slots.situation = {coach::Kind::Accept};
    slots.character = *character;
    // The coach's softer-today rule: a sensitive task, a heavy day, and for the father and the boss voices also
    // a run of dismissed follow-ups or the person's first week.
    const bool softer = coach::calm_for(facts, slots);
    const coach::Message line =
        coach::message(softer, *character, slots.situation, slots, facts.shown, facts.day, seed);
    memory.history.record(line, facts.day);
    // Saving has its own try: if it fails, the line is still returned, whereas the outer catch
    // would discard it.
    try {
      memory.save(db, facts.day);
    } catch (const std::exception&) {
    }
    return line.text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace assistant_pushback
