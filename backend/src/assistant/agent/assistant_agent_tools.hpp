#pragma once
// The agent's tools: the one catalogue of the 21 tools, the readers of a call's arguments with their refusal
// sentences, the staged change records and their JSON, and the dispatcher with the staging steps every change tool
// shares. A tool answers with one JSON value or one refusal sentence for the model; change tools never write a
// store: they check, describe and stage entries that the person later applies from one card. Runtime mode reuses
// all of this for its own change tools.
//
// Every refusal travels as vx::Failure with its sentence; `run` hands it back as the tool's result. JSON that leaves
// here is vx::json, whose objects keep their keys in ascending byte order.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_repeat.hpp"

namespace assistant_agent_tools {

// ---- The catalogue -------------------------------------------------------------------------------------------

struct AgentToolSpec {
  std::string_view name;
  std::string_view args;  // the argument names shown to the model
  std::string_view description;
  bool is_change;
};
inline constexpr std::size_t kToolCount = 21;
const std::vector<AgentToolSpec>& specs();
// "Read tools (they answer at once):" ... the change tools, without a final line break.
std::string catalogue();
std::vector<std::string> names();
// True exactly for the eleven change tools (names compared byte for byte).
bool is_change(std::string_view name);
// "due_date=2026-10-16, ids[2]": at most eight keys in byte order; empty for arguments that are not an object.
std::string args_summary(const vx::json& args);

// ---- Arguments and value checks ------------------------------------------------------------------------------

// The arguments of one call. A null value counts as absent for every reader of a value; `only` still sees it.
class Args {
 public:
  // Null gives no arguments; anything but an object is refused.
  static Args of(const vx::json& value);
  // Refuses the first present name (in byte order) that is not among `allowed`.
  void only(const std::vector<std::string_view>& allowed) const;
  std::optional<std::string> text(const std::string& name) const;
  std::optional<std::string> date(const std::string& name) const;
  std::optional<std::string> time(const std::string& name) const;
  std::optional<std::int64_t> uint(const std::string& name) const;
  std::int64_t need_id() const;
  std::vector<std::int64_t> ids() const;
  // The value under `name` when present and not null.
  const vx::json* value(const std::string& name) const;
  bool empty() const { return members_.empty(); }
  // The arguments as the model wrote them, for a tool that hands them on whole.
  const vx::json& json() const { return members_; }

 private:
  vx::json members_ = vx::json::object();
};

inline constexpr std::size_t kIdsMost = 60;

std::optional<std::int64_t> as_int(const vx::json& value);
// None for no priority, else "low", "medium" or "high".
std::optional<std::string> priority_ok(std::string_view text);
// The trimmed reminder choice as written.
std::string reminder_ok(std::string_view text);
bool star_ok(const vx::json& value);
std::int64_t length_ok(const vx::json& value);
// Every word of the query occurs inside the text, lower-cased on both sides.
bool words_fit(std::string_view text, std::string_view query);
// `short` of the tools: at most `most` characters, a longer text keeping its first most-3 and "...".
std::string short_text(std::string_view text, std::size_t most);
// "none yet", or the first 20 names cut to 40 characters, quoted, joined by ", ".
std::string list_of(const std::vector<std::pair<std::int64_t, std::string>>& choices);

// ---- Staged change records -----------------------------------------------------------------------------------

struct Change {
  enum class Kind { CreateTask, UpdateTask, CompleteTask, ReopenTask, RemoveTask, CreateGoal, AddToGoal };
  Kind kind = Kind::CreateTask;
  tasks::NewTask task;                 // CreateTask
  std::int64_t id = 0;                 // UpdateTask, CompleteTask, ReopenTask, RemoveTask, AddToGoal
  vx::json patch = vx::json::object();  // UpdateTask: kept as staged, judged when applied
  std::optional<std::string> status;   // UpdateTask
  std::string note;                    // CompleteTask
  std::string name;                    // CreateGoal
  std::optional<std::string> finish_by;
  std::vector<tasks::NewTask> tasks;
  std::int64_t goal_id = 0;            // AddToGoal
  // Whether the change names an existing task (and so can collide on one card).
  bool names_task() const;
};
std::string_view kind_name(Change::Kind kind);

struct Entry {
  Change change;
  bool included = true;
  std::string title;
  std::vector<vx::json> lines;
  std::optional<std::string> note;
  std::string what;
  std::optional<std::string> warn;
};

vx::json to_json(const Change& change);
vx::json to_json(const Entry& entry);
vx::json entries_json(const std::vector<Entry>& entries);
// The whole list or nothing: throws vx::Failure (never shown to the person) at the first element that does not read.
std::vector<Entry> entries_from_json(const vx::json& value);

// ---- Applying and undoing entries ----

struct Done {
  std::vector<vx::json> created, changed;  // thing records {kind, id, title}
  std::optional<std::string> undo_until;
  vx::json undo = vx::json::object();
};
// Throws the sentence for the person; only the entry's change is read.
Done apply_one(sqlite3* db, const Entry& entry, const reminders::Ctx& ctx);
// The ticked entries in list order in one write transaction; at the first failure the batch is rolled back and
// the failure is thrown.
std::vector<Done> apply_all(sqlite3* db, const std::vector<Entry>& entries, const reminders::Ctx& ctx);
void undo_one(sqlite3* db, const vx::json& undo, const reminders::Ctx& ctx);
// The items undone last first, each whole or not at all; the number whose undo failed.
std::size_t undo_all(sqlite3* db, const std::vector<vx::json>& undos, const reminders::Ctx& ctx);

// ---- The dispatcher and the staging steps --------------------------------------------------------------------

struct ToolEnv {
  sqlite3* db = nullptr;
  const reminders::Ctx& ctx;
  std::size_t budget = 1800;  // characters the rows of one read result may take
};

// A proposal that stands alone on its card.
struct Special {
  enum class Kind { DayPlan, Pause } kind = Kind::DayPlan;
  std::string date, time;  // Pause
};

struct Staged {
  std::vector<Entry> entries;
  std::optional<Special> special;
  bool empty() const { return entries.empty() && !special; }
};

inline constexpr std::size_t kCardMost = 60;
inline constexpr const char* kStagedNote =
    "Staged. The person will see it as a card and press it. Nothing is saved until they do.";

// A tool's answer: a JSON value, or a refusal sentence for the model.
using ToolResult = std::variant<vx::json, std::string>;

ToolResult run(const ToolEnv& env, Staged& staged, const std::string& name, const vx::json& args);
void room(std::size_t staged, bool special, std::size_t adding);
vx::json line(std::string label, std::string value, std::optional<std::string> note = std::nullopt);
vx::json staged_ok(std::size_t on_card, std::size_t staged);
using EntryOrRefusal = std::variant<Entry, std::string>;
vx::json stage_entries(Staged& staged, std::vector<EntryOrRefusal> results);
tasks::Task open_task(sqlite3* db, std::int64_t id);
// The frame of a tool that names tasks by id: the card's room for every id, then one entry or refusal per id, all
// staged or none.
vx::json stage_each(Staged& staged, const std::vector<std::int64_t>& ids,
                    const std::function<Entry(std::int64_t)>& entry_for);

// ---- Staging tools ----

// One task object of the model checked in a fixed order; the first fault is thrown as the refusal.
tasks::NewTask new_task(const ToolEnv& env, const vx::json& value);
// The staged entry of a checked new task with its card lines; the reminder form shows no length and no "No date".
Entry entry_new(const ToolEnv& env, tasks::NewTask task, bool reminder_form);
vx::json create_tasks(const ToolEnv& env, Staged& staged, const Args& args);
// One change object of the model as an edit entry: only the fields it names go into the patch, null or a blank
// text clearing them. Only runtime mode's tools may change a repeat.
Entry update_entry_with(const ToolEnv& env, const vx::json& change, bool repeat_allowed);
// The edit entry with its card lines, each changed field with what it was before.
Entry entry_update(sqlite3* db, const reminders::Ctx& ctx, const tasks::Task& task, vx::json patch,
                   std::optional<std::string> status);
vx::json update_tasks(const ToolEnv& env, Staged& staged, const Args& args);
vx::json move_tasks(const ToolEnv& env, Staged& staged, const Args& args);
vx::json create_goal(const ToolEnv& env, Staged& staged, const Args& args);
vx::json add_to_goal(sqlite3* db, const reminders::Ctx& ctx, Staged& staged, const Args& args);
vx::json create_reminder(const ToolEnv& env, Staged& staged, const Args& args);
// Stages the pause as the turn's special; {ok, note}.
vx::json pause_followups(const reminders::Ctx& ctx, Staged& staged, const Args& args);

// ---- Read tools ----

// The id the name means among the choices, or a sentence naming the tied choices or all of them ("goal", "goals").
std::int64_t named(std::string_view what, std::string_view plural, std::string_view name,
                   const std::vector<std::pair<std::int64_t, std::string>>& choices);
std::int64_t goal_named(sqlite3* db, std::int64_t today, std::string_view name);
std::int64_t category_named(const ToolEnv& env, std::string_view name);
// {date, workday, busy, free}: the day's timed tasks as busy blocks and the first 8 free slots of 09:00 to 18:00.
vx::json find_free_time(const ToolEnv& env, const Args& args);

// A task as the read tools show it; keys of values the task lacks are left out.
vx::json row(const tasks::Task& task);
// The newest non-empty completion note cut to 160 characters; none on any failure.
std::optional<std::string> completion_note(sqlite3* db, std::int64_t task_id);
// {total, shown, offset, more, rows} and every member of `base`: at most 25 rows, as many as fit the budget as
// compact JSON, and always at least one.
vx::json page(std::size_t budget, std::vector<vx::json> rows, std::size_t total, std::size_t offset,
              const vx::json& base);
vx::json list_tasks(const ToolEnv& env, const Args& args);
// One task in full: its row, notes, date history, open steps and, once done, the day and the note.
vx::json get_task(const ToolEnv& env, const Args& args);
// One goal of any status with its counts and its open tasks, paged.
vx::json get_goal(const ToolEnv& env, const Args& args);
vx::json search_completed(const ToolEnv& env, const Args& args);
vx::json list_goals(const ToolEnv& env);
vx::json list_reminders(const ToolEnv& env);
vx::json week_report(const ToolEnv& env, const Args& args);
// {"categories": [{id, name}]} in the store's order; the arguments are not looked at.
vx::json list_categories(sqlite3* db);
vx::json plan_day(sqlite3* db, const reminders::Ctx& ctx, Staged& staged, const Args& args);
vx::json complete_tasks(sqlite3* db, Staged& staged, const Args& args);
// {dueDate, dueTime, lengthMin, deadlineDate, deadlineTime, repeat (in words), reminder, unsure, ambiguous,
// isReminder} of the words in `text`.
vx::json parse_when(const reminders::Ctx& ctx, const Args& args);
// The repeat rule of words ("daily", "monday" read as "every monday") or of a rule object.
tasks::Repeat repeat_of(const reminders::Ctx& ctx, const vx::json& value);
vx::json reopen_tasks(sqlite3* db, Staged& staged, const Args& args);
vx::json remove_tasks(sqlite3* db, const reminders::Ctx& ctx, Staged& staged, const Args& args);

}  // namespace assistant_agent_tools
