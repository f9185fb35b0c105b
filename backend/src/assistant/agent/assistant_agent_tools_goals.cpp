// Staging a new goal with its first tasks, putting existing tasks into a goal in progress, a new reminder, and a
// pause of follow-ups. The pause is the turn's special: it stands alone on its card.
#include "assistant/agent/assistant_agent_tools.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/reminders_pause.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_agent_tools {
namespace {

constexpr std::size_t kGoalNameMost = 80, kGoalTasksMost = 12, kTaskLines = 6, kNameShown = 40, kTaskTitleShown = 60;

using Choices = std::vector<std::pair<std::int64_t, std::string>>;

Choices goals_in_progress(sqlite3* db, std::int64_t today) {
  return assistant_tools::goals(db, tasks::date_text(today), false);
}

// Equal but for the case of the letters A to Z.
bool same_name(std::string_view a, std::string_view b) {
  // Folding A to Z never changes the number of bytes, so unequal lengths settle it early. Other
  // letters must match byte for byte: "CAFé" equals "café", but "CAFÉ" does not.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

// Reads and checks all arguments before it touches staged, so a refusal at any point leaves the
// earlier entries as they were. Nothing is stored here: the entry holds both the lines for the
// card and the change that apply_one carries out later.
vx::json create_goal(const ToolEnv& env, Staged& staged, const Args& args) {
  args.only({"name", "finish_by", "tasks"});
  const std::string name = args.text("name").value_or("");
  if (name.empty()) throw vx::Failure("name is missing. Give the goal a name.");
  if (utf8::length(name) > kGoalNameMost) throw vx::Failure("A goal's name can be at most 80 letters.");
  for (const auto& [_, held] : goals_in_progress(env.db, env.ctx.day))
    if (same_name(held, name))
      throw vx::Failure("A goal called \"" + short_text(name, kNameShown) + "\" is already in progress.");
  const auto finish_by = args.date("finish_by");
  std::vector<tasks::NewTask> first_tasks;
  if (const vx::json* list = args.value("tasks"); list && list->is_array()) {
    if (list->size() > kGoalTasksMost) throw vx::Failure("A new goal comes with at most 12 tasks. Add the rest later.");
    for (std::size_t i = 0; i < list->size(); ++i) {
      try {
        first_tasks.push_back(new_task(env, (*list)[i]));
      } catch (const vx::Failure& refusal) {
        // Adds the position, counted from 1, so the model knows which task to correct. One refused
        // task refuses the whole goal.
        throw vx::Failure("Task " + std::to_string(i + 1) + " in the list: " + refusal.what());
      }
    }
  }
  // Asks for one place, not one per task, because the goal and its first tasks form a single
  // entry.
  room(staged.entries.size(), staged.special.has_value(), 1);

  Entry entry;
  // The day number can be read without a test, because Args::date has already parsed this date and
  // written it out again.
  if (finish_by)
    entry.lines.push_back(line("Finish by", assistant_tools::short_date(*tasks::day_number(*finish_by), env.ctx.day)));
  for (std::size_t i = 0; i < first_tasks.size() && i < kTaskLines; ++i) {
    const auto& task = first_tasks[i];
    std::optional<std::string> due;
    if (task.due_date) due = assistant_tools::short_date(*tasks::day_number(*task.due_date), env.ctx.day);
    entry.lines.push_back(line("Task", short_text(task.title, kTaskTitleShown), due));
  }
  // Only the card is shortened: nine tasks give six lines and "And 3 more", while the change below
  // carries all nine.
  if (first_tasks.size() > kTaskLines)
    entry.lines.push_back(line("Task", "And " + std::to_string(first_tasks.size() - kTaskLines) + " more"));
  const std::size_t n = first_tasks.size();
  entry.note = "A new goal with " + std::to_string(n) + (n == 1 ? " task" : " tasks");
  entry.title = name;
  entry.what = "goal";
  entry.change.kind = Change::Kind::CreateGoal;
  entry.change.name = name;
  entry.change.finish_by = finish_by;
  // The list is moved away here, so the card lines and the count have to be made from it earlier.
  entry.change.tasks = std::move(first_tasks);
  staged.entries.push_back(std::move(entry));
  return staged_ok(staged.entries.size(), 1);
}

vx::json add_to_goal(sqlite3* db, const reminders::Ctx& ctx, Staged& staged, const Args& args) {
  args.only({"goal_id", "goal", "ids"});
  const std::vector<std::int64_t> ids = args.ids();
  const Choices goals = goals_in_progress(db, ctx.day);
  std::optional<std::int64_t> goal_id;
  // goal_id wins when both fields are given; the goal's words are matched only without it. Either
  // way the choice is made among goals in progress, so a finished goal cannot be picked by its id.
  if (const vx::json* given = args.value("goal_id")) {
    goal_id = as_int(*given);
    if (!goal_id) throw vx::Failure("goal_id must be a whole number.");
  }
  const std::string goal_words = args.text("goal").value_or("");
  std::pair<std::int64_t, std::string> goal;
  if (goal_id) {
    const auto found = std::find_if(goals.begin(), goals.end(), [&](const auto& g) { return g.first == *goal_id; });
    if (found == goals.end())
      throw vx::Failure("There is no goal in progress with id " + std::to_string(*goal_id) +
                        ". The goals are: " + list_of(goals) + ".");
    goal = *found;
  } else if (!goal_words.empty()) {
    const std::int64_t id = named("goal", "goals", goal_words, goals);
    // Dereferenced without a test for the end, so this relies on named returning an id out of the
    // very list it was given.
    goal = *std::find_if(goals.begin(), goals.end(), [&](const auto& g) { return g.first == id; });
  } else {
    throw vx::Failure("Say which goal: goal_id or goal.");
  }
  return stage_each(staged, ids, [&](std::int64_t id) {
    const tasks::Task task = open_task(db, id);
    // Throwing here refuses this id before an entry for it exists.
    if (task.parent_id)
      throw vx::Failure("Task " + std::to_string(id) + " is a step of another task, and a step cannot join a goal.");
    Entry entry;
    entry.title = task.title;
    entry.what = "move";
    entry.lines.push_back(line("Goal", goal.second, "Before: " + task.goal.value_or("None")));
    // The change keeps just the two ids. When the card is applied, the task is looked up again by
    // id and its goal at that moment goes into the undo data, so the "Before" line above is for
    // display only.
    entry.change.kind = Change::Kind::AddToGoal;
    entry.change.goal_id = goal.first;
    entry.change.id = id;
    return entry;
  });
}

vx::json create_reminder(const ToolEnv& env, Staged& staged, const Args& args) {
  args.only({"title", "due_date", "due_time", "repeat"});
  // The whole argument object goes to new_task, so the check of names above is what keeps other
  // task fields, such as a goal or a length, out of a reminder.
  tasks::NewTask task = new_task(env, args.json());
  if (!task.due_time) throw vx::Failure("A reminder needs a time, like due_time 16:00.");
  // Set after new_task so that these values win. The kind matters again on applying: create_task
  // then reports the item as a reminder, and default_end_checkin gives it no end check-in.
  task.kind = "reminder";
  task.reminder = "at_time";
  task.timebox_min.reset();
  task.timebox_start.reset();
  room(staged.entries.size(), staged.special.has_value(), 1);
  staged.entries.push_back(entry_new(env, std::move(task), true));
  return staged_ok(staged.entries.size(), 1);
}

vx::json pause_followups(const reminders::Ctx& ctx, Staged& staged, const Args& args) {
  args.only({"until"});
  const std::string until = args.text("until").value_or("");
  if (until.empty()) throw vx::Failure("until is missing. Give the moment, like 2026-10-19 09:00.");
  const std::size_t blank = until.find(' ');
  // Splits at the first blank. Args::text has already trimmed the ends, so that blank lies between
  // two parts, and trimming each part allows several blanks in a row. A form joined by a letter,
  // like 2026-10-19T09:00, is refused.
  if (blank == std::string::npos) throw vx::Failure("until must be a day and a time, like 2026-10-19 09:00.");
  const auto day = tasks::day_number(utf8::trim_white_space(std::string_view(until).substr(0, blank)));
  if (!day) throw vx::Failure("until must be a date like 2026-10-15.");
  const auto minute = tasks::minute_of_day(utf8::trim_white_space(std::string_view(until).substr(blank + 1)));
  if (!minute) throw vx::Failure("until must be a 24-hour time like 16:00.");
  if (!staged.empty()) throw vx::Failure("A pause cannot be mixed with other changes. Propose it on its own.");
  // Both parts are written anew from their numbers, so the check below and the card use the same
  // spelling.
  const std::string date = tasks::date_text(*day), time = tasks::clock_of_minute(*minute);
  // The result is not kept; the call stands before the assignment so that a moment it refuses by
  // throwing leaves no pause staged.
  reminders::pause_to_stored(date + " " + time, ctx.now, ctx.offset_min);
  // The pause is held apart from the entries. The other tools here pass special.has_value() to
  // room, which is how they take a staged pause into account.
  staged.special = Special{Special::Kind::Pause, date, time};
  return {{"ok", true}, {"note", kStagedNote}};
}

}  // namespace assistant_agent_tools
