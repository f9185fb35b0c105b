// The one table of the agent's tools: what the model reads in its prompt, what the step schema allows, and which
// tools only stage changes.
#include "assistant/agent/assistant_agent_tools.hpp"
#include "common/utf8.hpp"

namespace assistant_agent_tools {
namespace {

// The text limit is exclusive: 24 characters are still shown, 25 are not.
constexpr std::size_t kSummaryItems = 8, kSummaryTextBelow = 25;

// Prompt text, tool names and the read or change split all come from these rows, in this order.
// The argument column is only printed, never checked: the fields a tool accepts are listed again
// in its own call to Args::only, so a new field has to be added in both places.
const std::vector<AgentToolSpec> kSpecs = {
    {"list_tasks", "range, from, to, status, category, goal, text, limit, offset",
     "open tasks as rows with ids. range: today, tomorrow, this_week, overdue, no_date, all or completed. from and "
     "to are dates (YYYY-MM-DD).",
     false},
    {"get_task", "id", "one task in full: notes, steps, goal, category, created date, first date, times moved, days late.",
     false},
    {"search_completed", "text, from, to, category, goal",
     "finished tasks, newest first, with the notes written when they were done.", false},
    {"list_goals", "", "goals in progress with ids, finish-by date and counts.", false},
    {"get_goal", "id", "one goal with its open tasks.", false},
    {"list_reminders", "", "reminders with ids and when they repeat.", false},
    {"week_report", "week", "the week's numbers. week: this or last.", false},
    {"find_free_time", "date, minutes", "free slots in the working day (09:00 to 18:00).", false},
    {"parse_when", "text",
     "reads a date or time in words (\"next friday 4pm\") with the app's own reader. Dates are YYYY-MM-DD and times "
     "HH:MM.",
     false},
    {"list_categories", "", "the category names.", false},
    {"create_tasks",
     "tasks: [{title, due_date, due_time, length_min, deadline_date, deadline_time, reminder, category, goal, "
     "priority, notes, repeat}]",
     "new tasks. Only title is needed.", true},
    {"update_tasks",
     "changes: [{id, title, due_date, due_time, length_min, deadline_date, deadline_time, reminder, category, goal, "
     "priority, notes, status}]",
     "changes tasks. null clears a value. status: todo, in_progress, waiting or someday.", true},
    {"move_tasks", "ids, due_date, due_time", "moves tasks to a day (and a time).", true},
    {"complete_tasks", "ids, note", "marks tasks done.", true},
    {"reopen_tasks", "ids", "opens finished tasks again.", true},
    {"remove_tasks", "ids", "removes tasks (they wait 30 days in Recently removed).", true},
    {"create_goal", "name, finish_by, tasks: [{title, due_date}]", "a new goal with its first tasks.", true},
    {"add_to_goal", "goal_id or goal, ids", "puts existing tasks into a goal.", true},
    {"create_reminder", "title, due_date, due_time, repeat", "a reminder that goes off at its time.", true},
    {"pause_followups", "until",
     "pauses follow-ups until a moment (YYYY-MM-DD HH:MM). Cannot be mixed with other changes.", true},
    {"plan_day", "", "picks today's three and what to move to tomorrow. Cannot be mixed with other changes.", true},
};

// The keys whose values a step summary shows.
bool shown_key(std::string_view key) {
  // Values under other keys stay out of the summary, so titles, notes and search text appear by
  // key alone.
  for (std::string_view one : {"to", "id", "week", "date", "from", "range", "limit", "until", "status", "offset",
                               "minutes", "due_date", "due_time", "finish_by", "length_min"})
    if (one == key) return true;
  return false;
}

// The array test comes before the key test, so a list shows its size under any key: ids [12, 14]
// gives "ids[2]". Otherwise limit 5 gives "limit=5" and a title gives just "title". A null, an
// object or a long text under a shown key also leaves only the key.
std::string summary_item(const std::string& key, const vx::json& value) {
  if (value.is_array()) return key + "[" + std::to_string(value.size()) + "]";
  if (!shown_key(key)) return key;
  if (value.is_boolean() || value.is_number()) return key + "=" + value.dump();
  if (value.is_string() && utf8::length(value.get_ref<const std::string&>()) < kSummaryTextBelow)
    return key + "=" + value.get<std::string>();
  return key;
}

// Called once per value of the flag, so that the two calls together print each row exactly once,
// under the heading it belongs to.
void append_lines(std::string& out, bool change) {
  for (const auto& spec : kSpecs)
    if (spec.is_change == change)
      out += "- " + std::string(spec.name) + "(" + std::string(spec.args) + "): " + std::string(spec.description) + "\n";
}

}  // namespace

// Hands out the table itself, not a copy. It is filled during static initialisation, so it must
// not be read from another file's static initialiser, where the order is not fixed.
const std::vector<AgentToolSpec>& specs() { return kSpecs; }

std::string catalogue() {
  std::string out = "Read tools (they answer at once):\n";
  append_lines(out, false);
  out += "Change tools (each one only proposes; the person presses a card to make it real):\n";
  append_lines(out, true);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Keeps table order and does not separate read tools from change tools; is_change tells them apart
// by name.
std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const auto& spec : kSpecs) out.emplace_back(spec.name);
  return out;
}

// An unknown name also gives false, so false alone does not prove that a read tool exists; check
// against names for that.
bool is_change(std::string_view name) {
  for (const auto& spec : kSpecs)
    if (spec.name == name) return spec.is_change;
  return false;
}

std::string args_summary(const vx::json& args) {
  if (!args.is_object()) return "";
  std::string out;
  std::size_t items = 0;
  for (const auto& [key, value] : args.items()) {
    // The counter is compared before it grows, so eight items are written and the ninth ends the
    // loop. Nothing in the result shows that more followed.
    if (items++ == kSummaryItems) break;
    out += (out.empty() ? "" : ", ") + summary_item(key, value);
  }
  return out;
}

}  // namespace assistant_agent_tools
