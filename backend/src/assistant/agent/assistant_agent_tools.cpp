// The dispatcher: arguments first, then the exact tool name, then the tool. The staging steps every change tool
// shares live here too: the card's room, the confirmation, the all-or-nothing adding of one call's entries, and
// the reading of an open task.
#include "assistant/agent/assistant_agent_tools.hpp"


#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_categories.hpp"

namespace assistant_agent_tools {
namespace {

// Looks a tool up by name, runs it and returns either its JSON or a sentence the model can act on.
// The tools here that take ids build one Entry per id and hand the work to stage_each, which asks
// room for space, collects entries and refusals, and lets stage_entries decide. Staged is the
// state shared between calls: entries pile up in it, while plan_day sets its special instead, and
// each of the two shuts out the other. Checks come before the first write to Staged, so a refused
// call leaves the card as it was.
constexpr std::size_t kUnknownNameShown = 40, kPlanTitleShown = 60, kRefusalsShown = 5, kCategoryShown = 40;
// The first is the limit on what is accepted, the second only the length shown on the card; the
// change itself keeps the whole note.
constexpr std::size_t kNoteMost = 400, kNoteShown = 80;

// Built from the catalogue, so the names offered after an unknown tool follow specs() without a
// second list to maintain.
std::string tool_list() {
  std::string out;
  for (const auto& spec : specs()) out += (out.empty() ? "" : ", ") + std::string(spec.name);
  return out;
}

// Writes an explicit null for a missing value, so the key stays present in the JSON.
vx::json null_or(const std::optional<std::string>& value) { return value ? vx::json(*value) : vx::json(nullptr); }
vx::json null_or(const std::optional<std::int64_t>& value) { return value ? vx::json(*value) : vx::json(nullptr); }

// The status words of a completion card's "Before" note.
std::string status_word(std::string_view status) {
  // Any status not listed here reads as "To do". Finished and removed tasks do not get this far,
  // since complete_tasks obtains its task through open_task, which refuses both.
  if (status == "in_progress") return "In progress";
  if (status == "waiting") return "Waiting";
  if (status == "someday") return "Someday";
  return "To do";
}

// Fills only what the card needs from a task; the entry's note and warn stay empty and included
// keeps its default of true. The change is taken as given, so the caller must have set its kind
// and id.
Entry task_entry(const tasks::Task& task, Change change, std::vector<vx::json> lines, std::string what) {
  Entry entry;
  entry.change = std::move(change);
  entry.title = task.title;
  entry.lines = std::move(lines);
  entry.what = std::move(what);
  return entry;
}

using Tool = std::function<vx::json(const ToolEnv&, Staged&, const Args&)>;

// The routing table: exactly the catalogue's names.
const Tool* tool_named(const std::string& name) {
  // Built once, on the first call, and const from then on, which keeps the returned pointers
  // valid. The lambdas bring tools with different parameters to one signature. A new tool needs a
  // row here as well as in the catalogue, or run will answer that it does not exist.
  static const std::vector<std::pair<std::string, Tool>> tools = {
      {"list_categories", [](const ToolEnv& env, Staged&, const Args&) { return list_categories(env.db); }},
      {"list_tasks", [](const ToolEnv& env, Staged&, const Args& args) { return list_tasks(env, args); }},
      {"get_task", [](const ToolEnv& env, Staged&, const Args& args) { return get_task(env, args); }},
      {"search_completed", [](const ToolEnv& env, Staged&, const Args& args) { return search_completed(env, args); }},
      {"list_goals", [](const ToolEnv& env, Staged&, const Args&) { return list_goals(env); }},
      {"get_goal", [](const ToolEnv& env, Staged&, const Args& args) { return get_goal(env, args); }},
      {"list_reminders", [](const ToolEnv& env, Staged&, const Args&) { return list_reminders(env); }},
      {"week_report", [](const ToolEnv& env, Staged&, const Args& args) { return week_report(env, args); }},
      {"find_free_time", [](const ToolEnv& env, Staged&, const Args& args) { return find_free_time(env, args); }},
      {"parse_when", [](const ToolEnv& env, Staged&, const Args& args) { return parse_when(env.ctx, args); }},
      {"create_tasks", [](const ToolEnv& env, Staged& staged, const Args& args) { return create_tasks(env, staged, args); }},
      {"update_tasks", [](const ToolEnv& env, Staged& staged, const Args& args) { return update_tasks(env, staged, args); }},
      {"move_tasks", [](const ToolEnv& env, Staged& staged, const Args& args) { return move_tasks(env, staged, args); }},
      {"complete_tasks",
       [](const ToolEnv& env, Staged& staged, const Args& args) { return complete_tasks(env.db, staged, args); }},
      {"remove_tasks", [](const ToolEnv& env, Staged& staged,
                          const Args& args) { return remove_tasks(env.db, env.ctx, staged, args); }},
      {"reopen_tasks",
       [](const ToolEnv& env, Staged& staged, const Args& args) { return reopen_tasks(env.db, staged, args); }},
      {"create_goal", [](const ToolEnv& env, Staged& staged, const Args& args) { return create_goal(env, staged, args); }},
      {"add_to_goal", [](const ToolEnv& env, Staged& staged,
                         const Args& args) { return add_to_goal(env.db, env.ctx, staged, args); }},
      {"create_reminder",
       [](const ToolEnv& env, Staged& staged, const Args& args) { return create_reminder(env, staged, args); }},
      {"pause_followups",
       [](const ToolEnv& env, Staged& staged, const Args& args) { return pause_followups(env.ctx, staged, args); }},
      {"plan_day", [](const ToolEnv& env, Staged& staged, const Args& args) {
         return plan_day(env.db, env.ctx, staged, args);
       }},
  };
  for (const auto& [tool_name, tool] : tools)
    if (tool_name == name) return &tool;
  // Null means an unknown name, which run turns into a sentence listing the real ones.
  return nullptr;
}

}  // namespace

ToolResult run(const ToolEnv& env, Staged& staged, const std::string& name, const vx::json& args) {
  try {
    // Read inside the try, so arguments that are not an object come back as a refusal too. This
    // happens before the name is looked up, so with both wrong the model hears about the arguments
    // first.
    const Args read = Args::of(args);
    if (const Tool* tool = tool_named(name)) return (*tool)(env, staged, read);
    // The name comes from the model and can have any length, so it is cut before being repeated.
    return "There is no tool called \"" + short_text(name, kUnknownNameShown) + "\". The tools are: " + tool_list() +
           ".";
  } catch (const vx::Failure& refusal) {
    // The explicit std::string picks the refusal side of ToolResult; a JSON value would read as a
    // successful answer. Exceptions of other types are not caught here and travel on to the
    // caller.
    return std::string(refusal.what());
  }
}

// Throws when the card cannot take the new changes and returns silently otherwise. A special
// closes the card whatever the count. The limit itself is allowed: 58 staged and 2 more pass, 58
// and 3 more are refused.
void room(std::size_t staged, bool special, std::size_t adding) {
  if (special)
    throw vx::Failure(
        "A day plan or a pause is already proposed in this turn, and it cannot be mixed with other changes. Say what "
        "you did and stop.");
  if (staged + adding > kCardMost)
    throw vx::Failure("One card holds at most 60 changes. Propose the rest in a later message.");
}

vx::json line(std::string label, std::string value, std::optional<std::string> note) {
  return {{"label", std::move(label)}, {"value", std::move(value)}, {"note", null_or(note)}};
}

// staged counts this call alone and on_card the whole card: adding 2 entries to a card of 3
// reports staged 2 and onCard 5.
vx::json staged_ok(std::size_t on_card, std::size_t staged) {
  return {{"ok", true}, {"staged", staged}, {"onCard", on_card}, {"note", kStagedNote}};
}

// Works in three passes: sort the results, check for collisions, then append. Only the last pass
// touches the card, so a throw from either earlier one leaves it unchanged. It does not check the
// card's room; stage_each does that before calling.
vx::json stage_entries(Staged& staged, std::vector<EntryOrRefusal> results) {
  std::vector<Entry> entries;
  std::vector<std::string> refusals;
  for (auto& result : results) {
    if (auto* entry = std::get_if<Entry>(&result)) entries.push_back(std::move(*entry));
    else refusals.push_back(std::get<std::string>(result));
  }
  // One refusal rejects the whole call, including the entries that were fine, so the model can
  // send a corrected call with all the ids again.
  if (!refusals.empty()) {
    std::string sentence;
    // Refusals are joined in the order of the results and cut at five: with seven, the model reads
    // the first five and then "And 2 more."
    for (std::size_t i = 0; i < refusals.size() && i < kRefusalsShown; ++i) sentence += (i ? " " : "") + refusals[i];
    if (refusals.size() > kRefusalsShown)
      sentence += " And " + std::to_string(refusals.size() - kRefusalsShown) + " more.";
    throw vx::Failure(sentence);
  }
  for (const auto& entry : entries) {
    // Changes that name no existing task cannot collide and are skipped. For the rest, a task
    // already on the card is refused whatever the kind of change, so moving task 4 in one call and
    // completing it in a later one does not work.
    if (!entry.change.names_task()) continue;
    for (const auto& held : staged.entries)
      if (held.change.names_task() && held.change.id == entry.change.id)
        throw vx::Failure("Task " + std::to_string(entry.change.id) +
                          " is already part of this card. Put everything for it in one call.");
  }
  const std::size_t added = entries.size();
  for (auto& entry : entries) staged.entries.push_back(std::move(entry));
  return staged_ok(staged.entries.size(), added);
}

vx::json stage_each(Staged& staged, const std::vector<std::int64_t>& ids,
                    const std::function<Entry(std::int64_t)>& entry_for) {
  // Every id is counted before any task is read, including ids that may turn out to be refused, so
  // an overfull call fails with one sentence about the card.
  room(staged.entries.size(), staged.special.has_value(), ids.size());
  std::vector<EntryOrRefusal> results;
  for (const std::int64_t id : ids) {
    // Catching per id lets the loop go on, so the model learns about several bad ids in one answer
    // instead of one per attempt. Anything other than vx::Failure ends the call before staging.
    try {
      results.emplace_back(entry_for(id));
    } catch (const vx::Failure& refusal) {
      results.emplace_back(std::string(refusal.what()));
    }
  }
  return stage_entries(staged, std::move(results));
}

vx::json move_tasks(const ToolEnv& env, Staged& staged, const Args& args) {
  args.only({"ids", "due_date", "due_time"});
  const std::vector<std::int64_t> ids = args.ids();
  const auto date = args.date("due_date");
  // Checked before the loop because the day is shared by all ids; inside it, the same sentence
  // would be repeated for each task.
  if (!date) throw vx::Failure("due_date is missing. Give the day to move them to, like 2026-10-16.");
  const auto time = args.time("due_time");
  // Each move is the edit of its day (and time), so it gets the edit's checks and card lines.
  return stage_each(staged, ids, [&](std::int64_t id) {
    vx::json change = {{"id", id}, {"due_date", *date}};
    // The key is added only when a time was given. An edit touches just the fields it names and
    // treats null as clearing, so writing null here would wipe the task's time instead of leaving
    // it alone.
    if (time) change["due_time"] = *time;
    // The false keeps changes to a repeat out of this path.
    return update_entry_with(env, change, false);
  });
}

vx::json complete_tasks(sqlite3* db, Staged& staged, const Args& args) {
  args.only({"ids", "note"});
  const std::vector<std::int64_t> ids = args.ids();
  const std::string note = args.text("note").value_or("");
  // Counted with utf8::length rather than in bytes, so accented letters do not use up the limit
  // faster.
  if (utf8::length(note) > kNoteMost) throw vx::Failure("A note can be at most 400 letters.");
  return stage_each(staged, ids, [&](std::int64_t id) {
    // Throws for a missing, finished or removed task, and stage_each turns that into this id's
    // refusal.
    const tasks::Task task = open_task(db, id);
    std::vector<vx::json> lines = {line("Status", "Done", "Before: " + status_word(task.status))};
    // The person presses one card, so open steps that will be finished along with the task are
    // shown before they agree.
    if (task.open_subtasks > 0)
      lines.push_back(line("Steps", std::to_string(task.open_subtasks) + " open", "They are finished with it"));
    if (!note.empty()) lines.push_back(line("Note", short_text(note, kNoteShown)));
    Change change;
    change.kind = Change::Kind::CompleteTask;
    change.id = id;
    change.note = note;
    return task_entry(task, std::move(change), std::move(lines), "done");
  });
}

vx::json remove_tasks(sqlite3* db, const reminders::Ctx& ctx, Staged& staged, const Args& args) {
  args.only({"ids"});
  const std::vector<std::int64_t> ids = args.ids();
  return stage_each(staged, ids, [&](std::int64_t id) {
    const auto task = tasks::get_task(db, id);
    const std::string number = std::to_string(id);
    // Does its own checks instead of calling open_task, because a finished task needs a different
    // sentence here: finished tasks stay for good, rather than being "finished already". The null
    // check must come first, since the later ones read through the pointer.
    if (!task) throw vx::Failure("There is no task with id " + number + ".");
    if (task->status == "removed") throw vx::Failure("Task " + number + " is removed already.");
    if (task->status == "done") throw vx::Failure("Task " + number + " is finished, and finished tasks are never removed.");
    std::vector<vx::json> lines = {line("When", assistant_tools::task_when(*task, ctx.day))};
    if (task->open_subtasks > 0)
      lines.push_back(line("Steps", std::to_string(task->open_subtasks) + " open", "They go with it"));
    Change change;
    change.kind = Change::Kind::RemoveTask;
    change.id = id;
    return task_entry(*task, std::move(change), std::move(lines), "remove");
  });
}

vx::json reopen_tasks(sqlite3* db, Staged& staged, const Args& args) {
  args.only({"ids"});
  const std::vector<std::int64_t> ids = args.ids();
  return stage_each(staged, ids, [&](std::int64_t id) {
    const auto task = tasks::get_task(db, id);
    if (!task) throw vx::Failure("There is no task with id " + std::to_string(id) + ".");
    // Removed tasks are turned away here as well, with the same sentence, since only the status
    // "done" passes.
    if (task->status != "done")
      throw vx::Failure("Task " + std::to_string(id) + " is not finished, so there is nothing to open again.");
    Change change;
    change.kind = Change::Kind::ReopenTask;
    change.id = id;
    return task_entry(*task, std::move(change), {line("Status", "To do", "Before: Done")}, "reopen");
  });
}

vx::json list_categories(sqlite3* db) {
  vx::json rows = vx::json::array();
  for (const auto& category : tasks::list_categories(db))
    rows.push_back({{"id", category.id}, {"name", short_text(category.name, kCategoryShown)}});
  return {{"categories", std::move(rows)}};
}

// Open means neither finished nor removed, so waiting and someday tasks pass too. The task is
// returned by value, and a caller that gets one back needs no further check for a missing task.
tasks::Task open_task(sqlite3* db, std::int64_t id) {
  const auto task = tasks::get_task(db, id);
  const std::string number = std::to_string(id);
  if (!task) throw vx::Failure("There is no task with id " + number + ".");
  if (task->status == "done") throw vx::Failure("Task " + number + " is finished already.");
  if (task->status == "removed") throw vx::Failure("Task " + number + " is removed already.");
  return *task;
}

vx::json plan_day(sqlite3* db, const reminders::Ctx& ctx, Staged& staged, const Args& args) {
  // An empty list of allowed names refuses any argument at all, even one whose value is null.
  args.only({});
  // Covers entries and a special alike, so a second plan in the same turn is refused too. In the
  // other direction, room keeps later changes off a card that holds a plan.
  if (!staged.empty()) throw vx::Failure("A day plan cannot be mixed with other changes. Propose it on its own.");
  const assistant_proposals::DayPlan plan = assistant_proposals::plan_day(db, ctx);
  // A plan without picks could not become a card; the model hears so now instead of promising one.
  if (plan.picks.empty()) throw vx::Failure("You have no open tasks to plan today.");
  // Set only after the plan is known to have picks, so a refusal above leaves the card open for
  // other changes. Only the kind is stored; the picks and carried tasks go into the reply for the
  // model and not into Staged.
  staged.special = Special{Special::Kind::DayPlan, {}, {}};
  vx::json picks = vx::json::array(), carry = vx::json::array();
  for (const auto& pick : plan.picks)
    picks.push_back({{"id", pick.task_id},
                     {"title", short_text(pick.title, kPlanTitleShown)},
                     {"start", null_or(pick.start)},
                     {"minutes", null_or(pick.minutes)},
                     {"why", null_or(pick.why)}});
  for (const auto& moved : plan.carry)
    carry.push_back({{"id", moved.task_id}, {"title", short_text(moved.title, kPlanTitleShown)}, {"was", moved.was}});
  return {{"ok", true}, {"note", kStagedNote}, {"picks", std::move(picks)}, {"moveToTomorrow", std::move(carry)}};
}

}  // namespace assistant_agent_tools
