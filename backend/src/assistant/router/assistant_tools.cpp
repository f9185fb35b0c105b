/*
 * Maps each tool to its fixed texts and turns a model's routing answer into an intent. One table
 * serves both directions: the accessors index it by the tool's enum value, while from_name
 * searches it by text. check_router reads the JSON answer, hands its intent word to
 * Intent::from_name, which tries "draft" and "chat" before the tools, and adds whether the answer
 * was sure. Nothing here throws for an unknown word; it comes back as an empty optional.
 */
#include "assistant/router/assistant_tools.hpp"

#include "common/utf8.hpp"

namespace assistant_tools {
namespace {

// The views point at string literals, so the texts returned by name, offer and description stay
// valid for the whole run.
struct Entry {
  Tool tool;
  std::string_view name, offer, description;
};

// The catalogue in its fixed order: the forms prompt, the intent schema and `from_name` all follow it.
constexpr std::array<Entry, kToolCount> kCatalogue = {{
    {Tool::list_tasks, "list_tasks", "Show my tasks",
     "show tasks: today, tomorrow, this week, overdue, by category, goal or words"},
    {Tool::search_completed, "search_completed", "Search finished work", "what the person did or finished before"},
    {Tool::goal_status, "goal_status", "Show the goal", "how one goal or project is going"},
    {Tool::list_goals, "list_goals", "Show my goals", "show the goals"},
    {Tool::week_report, "week_report", "Show the week report", "how the week went, the week report"},
    {Tool::list_reminders, "list_reminders", "Show my reminders", "show the reminders"},
    {Tool::find_free_time, "find_free_time", "Find free time", "when the person is free on a day"},
    {Tool::task_info, "task_info", "Show the task's history",
     "about one named task: when it was created, how often and how long it was postponed or moved, how late it is"},
    {Tool::create_task, "create_task", "Add it as a task",
     "add a new task: something the person will do, such as \"send the quote by Friday\" or \"call Oskar at 5\""},
    {Tool::update_task, "update_task", "Change the task",
     "change a task: title, priority, status, category, reminder, notes"},
    {Tool::move_task, "move_task", "Move the task", "move a task to another day or time"},
    {Tool::complete_task, "complete_task", "Mark it done", "a task is done, finished or already done"},
    {Tool::log_done, "log_done", "Log it as done", "record something already done that was never on the list"},
    {Tool::create_reminder_item, "create_reminder_item", "Set a reminder",
     "only when they say \"remind me\" or \"reminder\": a simple reminder, maybe repeating"},
    {Tool::create_goal, "create_goal", "Start a goal", "start a new goal or project, with steps"},
    {Tool::add_tasks_to_goal, "add_tasks_to_goal", "Add to the goal", "put tasks under a goal"},
    {Tool::remove_task, "remove_task", "Remove the task", "remove or delete a task"},
    {Tool::plan_day, "plan_day", "Plan my day", "plan today, choose today's three"},
    {Tool::pause_followups, "pause_followups", "Pause follow-ups",
     "pause follow-ups or reminders for a while, or resume them"},
    {Tool::followups_status, "followups_status", "Show if follow-ups are paused",
     "are follow-ups paused, and until when"},
    {Tool::recent_dictations, "recent_dictations", "Read my recent dictations",
     "only when they ask about their own last dictations: what they dictated or said earlier, read or summarize them"},
    {Tool::find_prompt, "find_prompt", "Find my prompt",
     "find one of their saved prompts, such as \"my prompt for cold emails\""},
    {Tool::use_prompt, "use_prompt", "Use my prompt",
     "write something with one of their saved prompts, such as \"use my cold email prompt for Oskar\""},
    {Tool::list_snippets, "list_snippets", "Show my snippets",
     "show their snippets, the saved texts typed from a trigger phrase"},
    {Tool::create_snippet, "create_snippet", "Make a snippet",
     "make a snippet: a trigger phrase that types a saved text, such as \"when I say my address, type 12 MG Road\""},
}};

// Uses the enum value as the row number, so the rows must stand in the order of the Tool
// enumerators. A row out of place would give one tool the texts of another, while from_name, which
// reads the row's own tool, would still answer correctly.
const Entry& entry(Tool tool) { return kCatalogue[static_cast<std::size_t>(tool)]; }

}  // namespace

// Built from the table on the first call and shared afterwards, so the list follows the catalogue
// order without a second copy to maintain.
const std::array<Tool, kToolCount>& all_tools() {
  static const std::array<Tool, kToolCount> tools = [] {
    std::array<Tool, kToolCount> out{};
    for (std::size_t i = 0; i < kToolCount; ++i) out[i] = kCatalogue[i].tool;
    return out;
  }();
  return tools;
}

std::string_view name(Tool tool) { return entry(tool).name; }
std::string_view offer(Tool tool) { return entry(tool).offer; }
std::string_view description(Tool tool) { return entry(tool).description; }

// The default is false, so a tool added to the enum does not read at once until it is listed here.
// task_info, recent_dictations, find_prompt, use_prompt and list_snippets also take the default.
bool reads_at_once(Tool tool) {
  switch (tool) {
    case Tool::list_tasks:
    case Tool::search_completed:
    case Tool::goal_status:
    case Tool::list_goals:
    case Tool::week_report:
    case Tool::list_reminders:
    case Tool::find_free_time:
    case Tool::followups_status:
      return true;
    default:
      return false;
  }
}

// Surrounding white space is ignored but the rest must match exactly: " move_task " is found,
// "Move_Task" and "move task" are not.
std::optional<Tool> from_name(std::string_view text) {
  const std::string_view wanted = utf8::trim_white_space(text);
  for (const Entry& e : kCatalogue)
    if (e.name == wanted) return e.tool;
  return std::nullopt;
}

// The tool counts for a Job alone; Chat and Draft return before it is looked at. The namespace is
// spelled out because the member called name hides the free function.
std::string Intent::name() const {
  switch (kind) {
    case Kind::Chat:
      return "chat";
    case Kind::Draft:
      return "draft";
    case Kind::Job:
      break;
  }
  return std::string(assistant_tools::name(tool));
}

// The reverse of Intent::name. For "draft" and "chat" the tool is a mere filler, list_tasks, and
// should not be read as a request to show tasks.
std::optional<Intent> Intent::from_name(std::string_view text) {
  const std::string_view wanted = utf8::trim_white_space(text);
  if (wanted == "draft") return Intent{Kind::Draft, Tool::list_tasks};
  if (wanted == "chat") return Intent{Kind::Chat, Tool::list_tasks};
  if (auto tool = assistant_tools::from_name(wanted)) return Intent{Kind::Job, *tool};
  return std::nullopt;
}

// The bool is true when the answer is sure. {"intent": "chat", "confidence": "low"} gives Chat
// with false; an answer that is no object, or whose intent is absent, not a string or unknown,
// gives nothing at all.
std::optional<std::pair<Intent, bool>> check_router(const vx::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto intent = answer.find("intent");
  // Both tests must come before the get: the end iterator may not be dereferenced, and reading a
  // non-string as a string throws.
  if (intent == answer.end() || !intent->is_string()) return std::nullopt;
  auto chosen = Intent::from_name(intent->get<std::string>());
  if (!chosen) return std::nullopt;
  const auto confidence = answer.find("confidence");
  // Doubt has to be stated exactly as "low". A missing confidence, a number or another word such
  // as "medium" leaves the answer sure.
  const bool unsure = confidence != answer.end() && confidence->is_string() && confidence->get<std::string>() == "low";
  return std::pair{*chosen, !unsure};
}

// Exactly 1 takes the singular, so 0 and negative numbers take the plural: "1 task", "0 tasks".
std::string plural(std::int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace assistant_tools
