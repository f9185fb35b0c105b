// The runtime tools over single tasks, reminders, goals, free time and date words. They read through agent mode's
// read tools and answer in compact rows with their legend under "cols"; the reminder and goal changes become
// staged agent entries through `v1_entries`, so nothing here writes a store.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/runtime/assistant_tools2.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/task_parse.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_repeat_words.hpp"

namespace assistant_tools2 {

namespace {

using assistant_agent_tools::Args;
using assistant_agent_tools::Entry;
using assistant_agent_tools::ToolEnv;

constexpr std::size_t kTitleChars = 60;
// The order here is the order in which `action_of` lists the words in its refusals, so a missing
// action answers "Use one of: list, create, update, remove."
constexpr std::array<const char*, 4> kReminderActions = {"list", "create", "update", "remove"};
constexpr std::array<const char*, 4> kGoalActions = {"list", "get", "create", "add_tasks"};

// A missing key, a null and a value of another type all read as "", so a row built from this text
// keeps its number of columns. A number stored under `key` is not turned into text; it becomes ""
// too.
std::string text_of(const vx::json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : "";
}

// Uses the JSON text of the id, so 12 prints as 12 while a string id would keep its quotes. A row
// without an id prints "null" and still fills the first column.
std::string id_text(const vx::json& row) {
  auto it = row.find("id");
  return it == row.end() ? "null" : it->dump();
}

// The id for a touched entity, which needs a number: a missing or non-integer id becomes 0, where
// `id_text` would print "null" or the raw value for the same row.
std::int64_t integer_id(const vx::json& row) {
  auto it = row.find("id");
  return it != row.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Answers a reference into `answer`, or to one shared empty array when "rows" is missing or not an
// array. The caller must keep `answer` alive while it loops; a temporary passed in would leave the
// reference dangling.
const vx::json& rows_of(const vx::json& answer) {
  static const vx::json none = vx::json::array();
  auto it = answer.find("rows");
  return it != answer.end() && it->is_array() ? *it : none;
}

// The id under the first of `keys` present; nothing when that one holds no id.
std::optional<std::int64_t> id_at(const vx::json& args, std::initializer_list<const char*> keys) {
  const vx::json* value = first_present(args, keys);
  return value ? as_id(*value) : std::nullopt;
}

std::string plural_s(std::size_t n) { return n == 1 ? "" : "s"; }

// Joins the two halves of a staged change: `v1_entries` turns the tool name and arguments into
// entries, and `settle_and_finish` settles them against the state. A refusal from the first half
// returns before `state` is used.
std::variant<Out, std::string> stage(const ToolCtx& context, State& state, const std::string& tool,
                                     const vx::json& args, std::string_view verb) {
  auto entries = v1_entries(context, tool, args);
  if (auto* refusal = std::get_if<std::string>(&entries)) return *refusal;
  return settle_and_finish(state, std::get<std::vector<Entry>>(std::move(entries)), verb);
}

// The common answer of the reminder and goal lists. `what` is a singular noun that gets its "s"
// from the count: 1 gives "listed 1 reminder", 0 gives "listed 0 reminders".
Out listed(std::vector<std::string> rows, const char* cols, const char* what,
           std::vector<assistant_jobs::Entity> touched) {
  Out out;
  out.rows = rows.size();
  out.receipt = fmt::format("listed {} {}{}", rows.size(), what, plural_s(rows.size()));
  out.touched = std::move(touched);
  // Braced lists are evaluated from left to right, so "n" reads the size before the last pair
  // moves the rows away. Moving "rows" ahead of "n" would report 0.
  out.value = {{"n", rows.size()}, {"cols", cols}, {"rows", std::move(rows)}};
  return out;
}

std::variant<Out, std::string> list_reminders(const ToolCtx& context, State& state) {
  const ToolEnv env{context.db, context.ctx};
  auto answer = refusal_as_text([&] { return assistant_agent_tools::list_reminders(env); });
  if (auto* refusal = std::get_if<std::string>(&answer)) return *refusal;
  std::vector<std::string> rows;
  std::vector<assistant_jobs::Entity> touched;
  for (const vx::json& row : rows_of(std::get<vx::json>(answer))) {
    // Either half may be missing. The space between them is trimmed off when only a date or only a
    // time is there, and the column is empty when neither is.
    std::string next(utf8::trim_white_space(text_of(row, "nextDate") + " " + text_of(row, "nextTime")));
    std::string line = fmt::format("{}|{}|{}|{}", id_text(row), text_of(row, "title"), next, text_of(row, "summary"));
    // The fifth column is written for paused reminders only, so other rows end after the repeat
    // summary although the legend names five columns.
    if (row.value("paused", false) == true) line += "|paused";
    rows.push_back(std::move(line));
    touched.push_back({"reminder", integer_id(row), text_of(row, "title"), "found"});
  }
  // An empty list leaves the earlier `seen` in place instead of replacing it with a list of
  // nothing.
  if (!rows.empty()) state.seen = Seen{Seen::Kind::Reminders, {}, {}, "all"};
  return listed(std::move(rows), "id|title|next|repeat|paused", "reminder", std::move(touched));
}

// Reads the arguments through `v1_item`, looks for a reminder that already matches the title, and
// only then stages. The twin check has to come before `stage`, since its answer must leave no
// entry behind.
std::variant<Out, std::string> create_reminder(const ToolCtx& context, State& state, const vx::json& args) {
  vx::json item = args;
  // "action" belongs to this tool and not to the reminder, so it is taken out of the copy before
  // `v1_item` reads the fields. `args` stays whole, and "force" is read from it further down.
  item.erase("action");
  auto read = v1_item(context, item, false);
  if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
  const vx::json& made = std::get<vx::json>(read);
  if (!made.contains("title") || !made["title"].is_string()) return std::string("A reminder needs a title.");
  const std::string title = made["title"].get<std::string>();
  if (auto twin = find_twin(context.db, context.ctx, title, "reminder"); twin && !truthy(args, "force")) {
    // A twin is answered as a normal result and not as a refusal: no rows, the existing reminder
    // under "exists", and a hint with the two ways on. Nothing is staged on this path.
    Out out;
    out.rows = 0;
    out.receipt = fmt::format("did not make a reminder: same as #{}", twin->id);
    out.touched.push_back({"reminder", twin->id, twin->title, "exists"});
    out.value = {{"exists", vx::json::array({{{"id", twin->id},
                                              {"title", assistant_agent_tools::short_text(twin->title, kTitleChars)},
                                              {"when", when_of(*twin)}}})},
                 {"hint", "Update it with reminders action update and its id, or pass force true."}};
    return out;
  }
  vx::json agent_args = {{"title", title}};
  // Only the title and these three keys are handed on, each just when `v1_item` gave it, so a
  // missing time stays missing and is not sent as null.
  for (const char* key : {"due_date", "due_time", "repeat"})
    if (made.contains(key)) agent_args[key] = made[key];
  return stage(context, state, "create_reminder", agent_args, "created reminder");
}

std::variant<Out, std::string> update_reminder(const ToolCtx& context, State& state, const vx::json& args) {
  vx::json item = args;
  item.erase("action");
  auto read = v1_item(context, item, true);
  if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
  const ToolEnv env{context.db, context.ctx};
  std::vector<Entry> entries;
  // This path calls `update_entry_with` directly instead of going through `v1_entries`, so it has
  // to turn a vx::Failure into refusal text itself. Exceptions of other types pass through to the
  // caller.
  try {
    entries.push_back(assistant_agent_tools::update_entry_with(env, std::get<vx::json>(read), true));
  } catch (const vx::Failure& failure) {
    return std::string(failure.what());
  }
  return settle_and_finish(state, std::move(entries), "changed reminder");
}

// Gathers the entries of all ids first and settles them once at the end. With ids 4, 5 and 6, a
// refusal for 6 returns before `settle_and_finish`, so the entries made for 4 and 5 are dropped
// and none of the three is staged.
std::variant<Out, std::string> remove_reminders(const ToolCtx& context, State& state, const vx::json& args) {
  auto ids = ids_of(args, {"id", "ids"});
  if (auto* refusal = std::get_if<std::string>(&ids)) return *refusal;
  std::vector<Entry> all;
  for (std::int64_t id : std::get<std::vector<std::int64_t>>(ids)) {
    // The inner braces make a JSON array of one id, because the tool takes a list even for a
    // single removal.
    auto entries = v1_entries(context, "remove_tasks", {{"ids", {id}}});
    if (auto* refusal = std::get_if<std::string>(&entries)) return *refusal;
    for (auto& entry : std::get<std::vector<Entry>>(entries)) all.push_back(std::move(entry));
  }
  return settle_and_finish(state, std::move(all), "removed reminder");
}

std::variant<Out, std::string> list_goals(const ToolCtx& context, State& state) {
  const ToolEnv env{context.db, context.ctx};
  auto answer = refusal_as_text([&] { return assistant_agent_tools::list_goals(env); });
  if (auto* refusal = std::get_if<std::string>(&answer)) return *refusal;
  std::vector<std::string> rows;
  std::vector<assistant_jobs::Entity> touched;
  for (const vx::json& row : rows_of(std::get<vx::json>(answer))) {
    // The counts are written as their JSON text, and a missing one as "null", so a goal with 3 of
    // 8 tasks finished ends in "3/8 done" and one without counts in "null/null done".
    const std::string done = row.contains("done") ? row["done"].dump() : "null";
    const std::string total = row.contains("total") ? row["total"].dump() : "null";
    rows.push_back(fmt::format("{}|{}|{}|{}/{} done", id_text(row), text_of(row, "name"), text_of(row, "finishBy"),
                               done, total));
    touched.push_back({"goal", integer_id(row), text_of(row, "name"), "found"});
  }
  if (!rows.empty()) state.seen = Seen{Seen::Kind::Goals, {}, {}, "all"};
  return listed(std::move(rows), "id|name|finish by|progress", "goal", std::move(touched));
}

// Unlike `text_of`, this keeps the type of the value and gives an explicit null for a missing key,
// so an answer built with it has the same keys whatever the source lacks.
vx::json value_or_null(const vx::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? vx::json(nullptr) : *it;
}

std::variant<Out, std::string> get_goal(const ToolCtx& context, State& state, const vx::json& args) {
  const std::optional<std::int64_t> id = id_at(args, {"id", "goal_id"});
  if (!id) return std::string("id is missing. Give the goal's id (goals action list shows them).");
  const ToolEnv env{context.db, context.ctx};
  auto answer = refusal_as_text([&] { return assistant_agent_tools::get_goal(env, Args::of({{"id", *id}})); });
  if (auto* refusal = std::get_if<std::string>(&answer)) return *refusal;
  const vx::json& goal = std::get<vx::json>(answer);
  std::vector<std::string> rows;
  std::vector<std::int64_t> ids;
  for (const vx::json& row : rows_of(goal)) {
    rows.push_back(fmt::format("{}|{}|{}|{}", id_text(row), text_of(row, "title"), text_of(row, "due"),
                               text_of(row, "status")));
    // A task without an integer id still gets its row in the answer but is left out of `seen`,
    // which holds numbers only.
    if (auto it = row.find("id"); it != row.end() && it->is_number_integer()) ids.push_back(it->get<std::int64_t>());
  }
  if (!ids.empty()) state.seen = Seen::tasks(std::move(ids), {}, "all");
  Out out;
  // Counts the goal's tasks, not the goal, so reading a goal without tasks gives 0 rows and is
  // still a success.
  out.rows = rows.size();
  out.receipt = "read a goal";
  out.touched.push_back({"goal", *id, text_of(goal, "name"), "found"});
  out.value = {{"id", *id},
               {"name", text_of(goal, "name")},
               {"finishBy", value_or_null(goal, "finishBy")},
               {"done", value_or_null(goal, "done")},
               {"open", value_or_null(goal, "openTasks")},
               {"cols", "id|title|due|status"},
               {"rows", std::move(rows)}};
  return out;
}

// Checks the name, the finish date and each task before anything is staged, so one unreadable part
// refuses the whole goal.
std::variant<Out, std::string> create_goal(const ToolCtx& context, State& state, const vx::json& args) {
  Field name = field(args, {"name", "title", "goal"}, false);
  auto* text = std::get_if<std::string>(&name);
  if (!text) return std::string("name is missing. Give the goal a name.");
  vx::json agent_args = {{"name", *text}};
  // The finish date is optional: when `field` gives no text the goal is made without one. Text
  // that `day_of` refuses ends the call, so the goal is not made with its date silently dropped.
  if (auto by = field(args, {"finish_by", "finish", "by", "deadline"}, true); auto* date = std::get_if<std::string>(&by)) {
    auto day = day_of(context.ctx, *date);
    if (auto* refusal = std::get_if<std::string>(&day)) return *refusal;
    agent_args["finish_by"] = tasks::date_text(std::get<std::int64_t>(day));
  }
  // Anything but an array under "tasks" is passed over, and the goal is then staged without tasks.
  if (auto it = args.find("tasks"); it != args.end() && it->is_array()) {
    vx::json items = vx::json::array();
    for (std::size_t i = 0; i < it->size(); ++i) {
      auto read = v1_item(context, (*it)[i], false);
      // Positions are counted from 1 for the reader: a refusal at index 2 reads "Task 3 in the
      // list: ...".
      if (auto* refusal = std::get_if<std::string>(&read)) return fmt::format("Task {} in the list: {}", i + 1, *refusal);
      items.push_back(std::get<vx::json>(std::move(read)));
    }
    agent_args["tasks"] = std::move(items);
  }
  return stage(context, state, "create_goal", agent_args, "made goal");
}

// Here "id" means the goal, so the tasks must come under "ids" or "task_ids". `get_tasks`, by
// contrast, takes "id" for a task.
std::variant<Out, std::string> add_to_goal(const ToolCtx& context, State& state, const vx::json& args) {
  auto ids = ids_of(args, {"ids", "task_ids"});
  if (auto* refusal = std::get_if<std::string>(&ids)) return *refusal;
  vx::json agent_args = {{"ids", std::get<std::vector<std::int64_t>>(ids)}};
  // An id wins over a name when both are given. If the id cannot be read, the name is tried next,
  // and only when both fail is the call refused.
  if (const auto goal_id = id_at(args, {"id", "goal_id"})) {
    agent_args["goal_id"] = *goal_id;
  } else if (Field name = field(args, {"goal", "name"}, false); auto* text = std::get_if<std::string>(&name)) {
    agent_args["goal"] = *text;
  } else {
    return std::string("Say which goal: id, or goal with its name.");
  }
  return stage(context, state, "add_to_goal", agent_args, "moved into a goal");
}

}  // namespace

Answer settle_and_finish(State& state, std::vector<Entry> entries, std::string_view verb) {
  // `settle` takes the vector over, while `finish` still needs the entries afterwards, so a copy
  // is made first.
  std::vector<Entry> kept = entries;
  auto settled = settle(state, std::move(entries));
  if (auto* refusal = std::get_if<std::string>(&settled)) return *refusal;
  return finish(kept, std::get<Settled>(settled), {{"ok", true}}, verb, {});
}

// Both alternatives are strings, so only the index tells them apart: 0 holds the accepted action,
// 1 the refusal. Callers must test `index()`, and the results must be built with
// `std::in_place_index`, since the type alone would be ambiguous.
std::variant<std::string, std::string> action_of(const vx::json& args, std::span<const char* const> allowed) {
  const std::string words = fmt::format("{}", fmt::join(allowed, ", "));
  Field given = field(args, {"action", "do", "op"}, false);
  auto* text = std::get_if<std::string>(&given);
  if (!text) return std::variant<std::string, std::string>(std::in_place_index<1>, fmt::format("action is missing. Use one of: {}.", words));
  std::string action = utf8::lower(*text);
  // Other words are mapped before the check against `allowed`, so "Delete" becomes "delete" and
  // then "remove", which reminders accept and goals refuse. The mapping is the same for both
  // tools: "add" means "create" for goals as well, and adding tasks needs "add_tasks" or one of
  // its own synonyms.
  if (action == "add" || action == "new" || action == "make") action = "create";
  else if (action == "all" || action == "show") action = "list";
  else if (action == "edit" || action == "change") action = "update";
  else if (action == "delete" || action == "cancel") action = "remove";
  else if (action == "tasks" || action == "add_task" || action == "add_to_goal") action = "add_tasks";
  for (const char* word : allowed)
    if (action == word) return std::variant<std::string, std::string>(std::in_place_index<0>, action);
  return std::variant<std::string, std::string>(std::in_place_index<1>, fmt::format("action must be one of: {}.", words));
}

std::variant<Out, std::string> reminders(const ToolCtx& context, State& state, const vx::json& args) {
  auto action = action_of(args, kReminderActions);
  if (action.index() == 1) return std::get<1>(action);
  const std::string& word = std::get<0>(action);
  if (word == "list") return list_reminders(context, state);
  if (word == "create") return create_reminder(context, state, args);
  if (word == "update") return update_reminder(context, state, args);
  // Reached only for "remove", as `action_of` lets nothing outside `kReminderActions` through. A
  // word added to that list needs its own branch above, or it would land here and remove
  // reminders.
  return remove_reminders(context, state, args);
}

std::variant<Out, std::string> goals(const ToolCtx& context, State& state, const vx::json& args) {
  auto action = action_of(args, kGoalActions);
  if (action.index() == 1) return std::get<1>(action);
  const std::string& word = std::get<0>(action);
  if (word == "list") return list_goals(context, state);
  if (word == "get") return get_goal(context, state, args);
  if (word == "create") return create_goal(context, state, args);
  // The remaining word is "add_tasks"; as in `reminders`, a new action needs a branch before this
  // line.
  return add_to_goal(context, state, args);
}

std::variant<Out, std::string> free_time(const ToolCtx& context, const vx::json& args) {
  vx::json agent_args = vx::json::object();
  // Without a day the "date" key is left out altogether, and `find_free_time` is called without
  // one.
  if (Field day = field(args, {"date", "day"}, true); auto* text = std::get_if<std::string>(&day)) {
    auto read = day_of(context.ctx, *text);
    if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
    agent_args["date"] = tasks::date_text(std::get<std::int64_t>(read));
  }
  // The length is read with the same helper as an id. When `as_id` finds no number in it,
  // "minutes" is left out and the search goes on without a refusal.
  if (const auto minutes = id_at(args, {"minutes", "length"})) agent_args["minutes"] = *minutes;
  const ToolEnv env{context.db, context.ctx};
  auto answer = refusal_as_text([&] { return assistant_agent_tools::find_free_time(env, Args::of(agent_args)); });
  if (auto* refusal = std::get_if<std::string>(&answer)) return *refusal;
  const vx::json& found = std::get<vx::json>(answer);
  std::vector<std::string> busy, free;
  // `value` answers a copy, which the loop keeps alive until it ends; a missing "busy" gives an
  // empty list.
  for (const auto& block : found.value("busy", vx::json::array()))
    busy.push_back(fmt::format("{} to {}", text_of(block, "start"), text_of(block, "end")));
  // A slot reads like "13:00 to 14:30 (90 min)". The length is taken from the slot and not worked
  // out from its two ends, so a slot without one shows "(0 min)".
  for (const auto& slot : found.value("free", vx::json::array()))
    free.push_back(fmt::format("{} to {} ({} min)", text_of(slot, "start"), text_of(slot, "end"),
                               slot.value("minutes", vx::json(0)).dump()));
  Out out;
  // Only free slots count as rows, so a fully booked day gives 0 even when "busy" is filled.
  out.rows = free.size();
  out.receipt = fmt::format("looked at free time on {}", text_of(found, "date"));
  out.value = {{"date", value_or_null(found, "date")},
               {"workday", value_or_null(found, "workday")},
               {"busy", std::move(busy)},
               {"free", std::move(free)}};
  return out;
}

std::variant<Out, std::string> parse_when_tool(const ToolCtx& context, const vx::json& args) {
  Field words = field(args, {"text", "when", "words"}, true);
  auto* text = std::get_if<std::string>(&words);
  if (!text) return std::string("text is missing. Give the words to read, like \"next friday 4pm\".");
  // `minute` counts from midnight: 975 gives 975 / 60 = 16 and 975 % 60 = 15, so "16:15". Together
  // with the day it is the moment against which words like "tomorrow" are read.
  const std::string clock = fmt::format("{:02}:{:02}", context.ctx.minute / 60, context.ctx.minute % 60);
  auto read = task_parse::parse_when(assistant_resolver::normalise_time_words(*text), tasks::date_text(context.ctx.day),
                                     clock);
  // The parser's own message is replaced by one fixed sentence.
  if (std::holds_alternative<std::string>(read)) return std::string("I could not read that date.");
  const task_parse::ParsedWhen& when = std::get<task_parse::ParsedWhen>(read);
  vx::json value = vx::json::object();
  // A key appears only when the words gave it, so a missing "time" means that no time was said.
  // The flags "unsure" and "isReminder" are likewise written only when true, never as false.
  if (when.due_date) value["date"] = *when.due_date;
  if (when.due_time) value["time"] = *when.due_time;
  if (when.duration_min) value["len"] = *when.duration_min;
  if (when.deadline_date) value["deadline"] = *when.deadline_date;
  if (when.deadline_time) value["deadlineTime"] = *when.deadline_time;
  if (when.repeat) value["repeat"] = tasks::repeat_words(*when.repeat, when.due_date);
  if (when.reminder) value["reminder"] = *when.reminder;
  if (when.unsure) value["unsure"] = true;
  if (!when.ambiguous.empty()) value["ambiguous"] = when.ambiguous;
  if (when.kind == "reminder") value["isReminder"] = true;
  Out out;
  out.rows = 1;
  out.receipt = "read a date";
  out.value = std::move(value);
  return out;
}

// Reads one task through `get_task` and keeps only what says something, under shorter names.
// `get_tasks` and `task_history` both build on it and look fields up by the new names, so a rename
// in the table must be followed there.
std::variant<vx::json, std::string> compact_task(const ToolCtx& context, std::int64_t id) {
  const ToolEnv env{context.db, context.ctx};
  auto detail = refusal_as_text([&] { return assistant_agent_tools::get_task(env, Args::of({{"id", id}})); });
  if (auto* refusal = std::get_if<std::string>(&detail)) return *refusal;
  const vx::json& task = std::get<vx::json>(detail);
  // Each pair is the name in the answer, then the name in the detail. Two of them cross over: the
  // detail's "notes" becomes "note", while its "note" becomes "doneNote". Swapping them would show
  // the task's notes as the note on its completion.
  static const std::vector<std::pair<const char*, const char*>> keys = {
      {"id", "id"},         {"title", "title"},       {"due", "due"},           {"time", "time"},
      {"len", "len"},       {"deadline", "deadline"}, {"deadlineTime", "deadlineTime"},
      {"status", "status"}, {"category", "category"}, {"goal", "goal"},         {"priority", "priority"},
      {"note", "notes"},    {"created", "created"},   {"first", "firstDate"},   {"moved", "moved"},
      {"late", "daysLate"}, {"doneOn", "doneOn"},     {"doneNote", "note"}};
  vx::json compact = vx::json::object();
  for (const auto& [key, from] : keys) {
    auto it = task.find(from);
    // Nulls, empty strings and empty arrays are left out, so a reader must take a missing key as
    // "not set".
    if (it == task.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty()) ||
        (it->is_array() && it->empty()))
      continue;
    // Zero is dropped for these two counts only; a 0 under another key, such as "priority", is
    // kept.
    if ((std::string_view(key) == "moved" || std::string_view(key) == "late") && it->is_number() && *it == 0) continue;
    compact[key] = *it;
  }
  if (auto it = task.find("steps"); it != task.end() && it->is_array() && !it->empty()) {
    std::vector<std::string> steps;
    for (const auto& step : *it)
      steps.push_back(fmt::format("{}|{}|{}", value_or_null(step, "id").dump(), text_of(step, "title"),
                                  text_of(step, "status")));
    compact["steps"] = std::move(steps);
  }
  return compact;
}

// Reads the tasks one by one and answers those it finds, with the rest under "missing". For ids 4
// and 9 where 9 is refused, "tasks" holds 4 and "missing" is [9]. `seen` is set at the very end,
// so a refused call leaves it as it was.
std::variant<Out, std::string> get_tasks(const ToolCtx& context, const vx::json& args, std::optional<Seen>& seen) {
  auto ids = ids_of(args, {"ids", "id", "task_ids"});
  if (auto* refusal = std::get_if<std::string>(&ids)) return *refusal;
  const auto& asked = std::get<std::vector<std::int64_t>>(ids);
  std::vector<vx::json> found;
  std::vector<std::int64_t> found_ids, missing;
  Out out;
  for (std::int64_t id : asked) {
    auto task = compact_task(context, id);
    if (std::holds_alternative<std::string>(task)) {
      // The refusal's text is dropped here; the id alone is reported.
      missing.push_back(id);
      continue;
    }
    vx::json& compact = std::get<vx::json>(task);
    out.touched.push_back({"task", id, text_of(compact, "title"), "found"});
    found_ids.push_back(id);
    found.push_back(std::move(compact));
  }
  // Only a call that found nothing at all is refused; a single hit is enough for a normal answer.
  if (found.empty()) return fmt::format("There is no task with id {}. Find ids with find_tasks.", ids_text(asked));
  out.rows = found.size();
  // Names every id asked for, including those that end up under "missing".
  out.receipt = "read tasks " + ids_text(asked);
  out.value = {{"tasks", std::move(found)}};
  if (!missing.empty()) out.value["missing"] = missing;
  seen = Seen::tasks(std::move(found_ids), {}, "all");
  return out;
}

// Works in two passes: the common fields come from `compact_task`, then the full detail is read
// for two numbers that the compact form does not carry. Either read can refuse, and then no
// partial history is given.
std::variant<Out, std::string> task_history(const ToolCtx& context, const vx::json& args) {
  const std::optional<std::int64_t> id = id_at(args, {"id", "task_id"});
  if (!id) return std::string("id is missing. Give the task's id.");
  auto compact = compact_task(context, *id);
  if (auto* refusal = std::get_if<std::string>(&compact)) return *refusal;
  const vx::json& task = std::get<vx::json>(compact);
  vx::json value = vx::json::object();
  // These are the short names that `compact_task` gives, such as "first" for "firstDate". Whatever
  // it left out as empty or zero stays out here too.
  for (const char* key : {"id", "title", "created", "first", "moved", "late", "doneOn", "status"})
    if (task.contains(key)) value[key] = task[key];
  const ToolEnv env{context.db, context.ctx};
  auto detail = refusal_as_text([&] { return assistant_agent_tools::get_task(env, Args::of({{"id", *id}})); });
  if (auto* refusal = std::get_if<std::string>(&detail)) return *refusal;
  for (const auto& [key, from] : {std::pair{"slipped", "slippedDays"}, std::pair{"deadlineMoved", "deadlineMoved"}}) {
    // Null and 0 both mean there is nothing to tell, so the key is left out: a "slippedDays" of 3
    // gives "slipped": 3, and one of 0 gives no key.
    const vx::json number = value_or_null(std::get<vx::json>(detail), from);
    if (!number.is_null() && !(number.is_number() && number == 0)) value[key] = number;
  }
  Out out;
  out.rows = 1;
  out.receipt = fmt::format("read the history of task {}", *id);
  out.touched.push_back({"task", *id, text_of(task, "title"), "found"});
  out.value = std::move(value);
  return out;
}

}  // namespace assistant_tools2
