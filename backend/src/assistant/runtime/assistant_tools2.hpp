#pragma once
// The runtime tool catalogue: the one static table of the 18 tools a runtime job's model may call, with the
// descriptions the model reads, and what is built from it by rule: the text form handed to every step, the
// provider schemas of cloud requests, the tools each engine is offered, whether a call only reads, the reply for
// a tool that is not offered and the short text of a call's arguments. Also the overview of the person's tasks
// that a step may be given (`World`).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cstdint>
#include <optional>
#include <variant>

#include <sqlite3.h>

#include "assistant/agent/assistant_agent_tools.hpp"
#include "assistant/runtime/assistant_jobs.hpp"
#include "common/failure.hpp"
#include "common/json.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_repeat.hpp"

namespace assistant_tools2 {

enum class ArgKind { Text, Integer, Boolean, IdList, TextList, OneOf, ObjectList };

struct Arg {
  ArgKind kind;
  const char* name;
  std::span<const char* const> words;  // OneOf: the allowed words
  std::span<const Arg> members;        // ObjectList: the nested arguments
};

struct ToolSpec {
  const char* name;
  const char* description;
  std::span<const Arg> args;
  std::span<const char* const> required;
  bool is_plan = false;
};

// The offered entries in table order: all 18 with `full`, else the 16 without `query` and `plan`.
std::vector<const ToolSpec*> specs_with(bool full);
// The names of the entries `specs_with(cloud)` offers.
std::vector<std::string> names(bool cloud);
// One line per offered entry: "- name(arguments): description".
std::string catalogue(bool cloud);
// {"type": "object", "properties", "required"} of one entry.
vx::json json_schema(const ToolSpec& spec);
vx::json props_of(std::span<const Arg> args);
// {"name", "description", "parameters"} for all 18 entries.
std::vector<vx::json> native_tools();

bool is_change(std::string_view name);
bool is_read(std::string_view name, const vx::json& args);
// "There is no tool called "…". The tools are: …."
std::string unknown_tool(std::string_view name, bool cloud);

// The first 8 members of an argument object in name order: "limit=20, status=open, text"; empty for anything
// but an object.
std::string args_summary(const vx::json& args);

// ---- what a tool gives back, and the readers of its arguments ----

// The outcome of one successful call: its row count, one receipt line, the records it looked at or staged and
// the value the model reads (objects with their keys in sorted order). A failed call gives one sentence instead.
struct Out {
  std::optional<std::uint64_t> rows;
  std::string receipt;
  std::vector<assistant_jobs::Entity> touched;
  vx::json value;
};

// What every tool of a job reads: the job's tasks database, its follow-up context (the local offset and day),
// the longest result in characters (compact JSON) and the rows a listing shows by default.
struct ToolCtx {
  sqlite3* db = nullptr;
  reminders::Ctx ctx;
  std::size_t budget = 0;
  std::size_t page = 0;
};

// The `query` tool: one guarded SELECT over a private copy of the views; the outcome or the refusal sentence.
std::variant<Out, std::string> query_tool(const ToolCtx& context, const vx::json& args);

// One argument as read by `field`: absent, cleared (the model asked to clear it), or a text.
struct Cleared {
  bool operator==(const Cleared&) const = default;
};
using Field = std::variant<std::monostate, Cleared, std::string>;

// The first of `keys` the object holds decides: null clears, a boolean or number becomes its text, a text is
// trimmed (blank is absent; a clear word clears when `clearing`, else "-" is absent); lists and objects are
// absent.
Field field(const vx::json& args, std::initializer_list<const char*> keys, bool clearing);
// "-", "na", "no", "n/a", "nil", "null", "none", "nothing" in any case, blanks around allowed.
bool clear_word(std::string_view text);
// The value under the first of `keys` the object holds, whatever it is; nothing when it holds none.
const vx::json* first_present(const vx::json& args, std::initializer_list<const char*> keys);
// Runs one call of agent mode's tools; the sentence it throws comes back as the refusal.
template <typename F>
auto refusal_as_text(F&& call) -> std::variant<decltype(call()), std::string> {
  try {
    return call();
  } catch (const vx::Failure& failure) {
    return std::string(failure.what());
  }
}
// true, 1, or the text "1", "yes" or "true" in any case.
bool truthy(const vx::json& args, const char* key);
// A whole number (a text may carry "#"s and a sign) as an id; nothing for anything else.
std::optional<std::int64_t> as_id(const vx::json& value);
// A non-empty list of distinct ids, at most 60, from the first key present; else the sentence.
std::variant<std::vector<std::int64_t>, std::string> ids_of(const vx::json& args, std::initializer_list<const char*> keys);
// "1,2,3,4,5,6,..."
std::string ids_text(const std::vector<std::int64_t>& ids);

// ---- when, clock, length, priority and reminder words ----

// What `read_when` read from one phrase.
struct When {
  std::optional<std::uint32_t> length;
  std::optional<tasks::Repeat> repeat;
  std::optional<std::string> date, time, reminder, deadline_date, deadline_time;
};

// A "YYYY-MM-DD" start (with an optional time after it), else the when-phrase reading of the words against the
// context's today and minute; the refusal sentence when it names no day, time or repeat.
std::variant<When, std::string> read_when(const reminders::Ctx& context, std::string_view text);
std::string unreadable(std::string_view text);
// "2026-10-16 09:00", "2026-10-16", "deadline 2026-10-20" or empty.
std::string when_of(const tasks::Task& task);
// "HH:MM" from digits and a colon only.
std::optional<std::string> clock_text(std::string_view text);
// "HH:MM" from time words ("4pm", "noon").
std::optional<std::string> clock_from_words(const reminders::Ctx& context, std::string_view text);
std::variant<std::string, std::string> read_clock(const reminders::Ctx& context, std::string_view text);
// Whole minutes from 1 to 1440 ("1h 30", "45 min", "30-45 min" as the longer end); else the sentence.
std::variant<std::int64_t, std::string> norm_length(std::string_view text);
std::optional<std::string> norm_priority(std::string_view text);
// A reminder choice name ("none", "at_time", "5_min_before" … "day_before"); else the sentence.
std::variant<std::string, std::string> norm_reminder(std::string_view text);

// The last listing the model was shown: tasks (the ids listed, the earlier ids and the view's name), goals or
// reminders.
struct Seen {
  enum class Kind { Tasks, Goals, Reminders } kind = Kind::Tasks;
  std::vector<std::int64_t> ids, earlier;
  std::string view = "all";
  // The tasks form, each list cut to its first 400 ids.
  static Seen tasks(std::vector<std::int64_t> ids, std::vector<std::int64_t> earlier, std::string view);
  bool operator==(const Seen&) const = default;
};

// The overview of the person's tasks a step is given: the headline of counts, groups of rows ("Overdue",
// "Today", "Next 7 days") and how many rows did not fit.
struct World {
  std::string headline;
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  std::size_t omitted = 0;
};

using TaskGroups = std::vector<std::pair<std::string, std::vector<tasks::Task>>>;

// At most `cap` rows over all groups, overdue first; never fails (a failed read leaves its part out).
World world(const ToolCtx& context, std::size_t cap);
// "Overdue" and "Today" from today's list, "Next 7 days" from tomorrow to a week ahead; open top-level tasks only.
TaskGroups world_groups(sqlite3* db, const reminders::Ctx& context);
// "[*]id|title|when|status|p:priority".
std::string world_row(const tasks::Task& task);
inline constexpr const char* kWorldLegend = "[*]id|title|when|status|p:priority (*=starred)";
// The `overview` tool: the world at the page size; the listing becomes the seen record when it names a task.
Out overview(const ToolCtx& context, std::optional<Seen>& seen);

// ---- task rows and find_tasks ----

// A day by date words ("2026-10-16", "tomorrow"); else the sentence.
std::variant<std::int64_t, std::string> day_of(const reminders::Ctx& context, std::string_view text);
// "[*]id|title|when|status|category|goal|p:priority", empty fields at the end left out (four at least).
std::string row_text(const tasks::Task& task);
// {"n", "cols", "rows", "more", "next"} of one page of rows cut to the character budget, with `extra`'s entries.
vx::json page(std::size_t budget, std::size_t page_size, const std::vector<std::string>& rows, std::size_t total,
              std::size_t offset, const vx::json& extra);
// The `find_tasks` tool: open, done or all top-level tasks by words, dates, range, category, goal and priority, in
// date, match or importance order, one page; the listing becomes the seen record when a task matched.
std::variant<Out, std::string> find_tasks(const ToolCtx& context, const vx::json& args, std::optional<Seen>& seen);

// ---- the staged state of a job ----

// What one job has staged for the person's card, kept in the job's `staged` column. A stored state is read item
// by item: an entry that does not read is dropped with a log line, so staged changes never vanish wholesale.
struct State {
  std::vector<assistant_agent_tools::Entry> entries;  // at most 60
  std::optional<assistant_agent_tools::Special> special;
  std::vector<std::int64_t> changed;
  std::optional<Seen> seen;

  static State from_value(const vx::json& value);
  vx::json to_value() const;
};

inline constexpr const char* kStagedSentence =
    "Staged, waiting for the person to press one card. Not saved yet. Do not say it is done.";

// Nothing staged (no new entries), or how many were staged.
using Settled = std::optional<std::size_t>;
// Appends the new entries when none names a task already on the card, no day plan or pause waits and the card
// keeps at most 60; else the sentence, and the state is unchanged.
std::variant<Settled, std::string> settle(State& state, std::vector<assistant_agent_tools::Entry> entries);
// The outcome of a staging call: its receipt, the staged records as touched, "staged" and "say" in the value.
Out finish(const std::vector<assistant_agent_tools::Entry>& entries, const Settled& settled, vx::json value,
           std::string_view verb, std::vector<assistant_jobs::Entity> touched);

// ---- the tools and the dispatcher ----

using Answer = std::variant<Out, std::string>;

// The items of a list argument under the first of `keys` present: a list, or one object as a list of one; else
// the sentence.
std::variant<std::vector<vx::json>, std::string> task_list(const vx::json& args, std::initializer_list<const char*> keys);
// One object of the model as the argument object of agent mode's new-task (or, with `update`, change) tools: every
// key read under its aliases, dates, times, lengths and reminders in their stored forms; else the sentence.
std::variant<vx::json, std::string> v1_item(const ToolCtx& context, const vx::json& item, bool update);
// The sorted distinct words of a title without its small words ("the", "to", "task" …).
std::vector<std::string> title_words(std::string_view title);
// Whether a new title names the existing one: the same words, one long word a letter apart, or most words shared.
bool same_title(std::string_view existing, std::string_view candidate);
// The first open task of `kind` ("task" or "reminder") whose title is the same; nothing on any store failure.
std::optional<tasks::Task> find_twin(sqlite3* db, const reminders::Ctx& context, std::string_view title,
                                     std::string_view kind);
// Removes a "category" or "goal" name that matches none; the notes that say so.
std::vector<std::string> drop_unmatched_category_or_goal(sqlite3* db, const reminders::Ctx& context, vx::json& object);
// One task as the model reads it: the agent detail's keys that hold something, steps as "id|title|status".
std::variant<vx::json, std::string> compact_task(const ToolCtx& context, std::int64_t id);
// The normalised action word of a reminders or goals call among `allowed`; else the sentence.
std::variant<std::string, std::string> action_of(const vx::json& args, std::span<const char* const> allowed);
// Settles staged entries and reports them as {"ok": true} with `verb`.
Answer settle_and_finish(State& state, std::vector<assistant_agent_tools::Entry> entries, std::string_view verb);

// The arms of the task, reminder, goal, free-time, when and history tools.
Answer get_tasks(const ToolCtx& context, const vx::json& args, std::optional<Seen>& seen);
Answer create_tasks(const ToolCtx& context, State& state, const vx::json& args);
Answer update_tasks(const ToolCtx& context, State& state, const vx::json& args);
Answer reminders(const ToolCtx& context, State& state, const vx::json& args);
Answer goals(const ToolCtx& context, State& state, const vx::json& args);
Answer free_time(const ToolCtx& context, const vx::json& args);
Answer parse_when_tool(const ToolCtx& context, const vx::json& args);
Answer task_history(const ToolCtx& context, const vx::json& args);

// Runs one change tool of agent mode on an empty staging list: the entries it staged (its own answer dropped), or
// its refusal.
std::variant<std::vector<assistant_agent_tools::Entry>, std::string> v1_entries(const ToolCtx& context,
                                                                                 const std::string& tool,
                                                                                 const vx::json& args);

inline constexpr const char* kNotAnObject = "The arguments must be an object, like {\"ids\": [12]}.";
inline constexpr std::size_t kReceiptMost = 220;

// One tool call of a job: the argument object checked (null reads as {}), the arm chosen by the exact name, and
// every outcome cut to the budget (the long lists lose elements from the end, counted in "more") with its receipt
// cut to 220 characters; or the sentence for the model. The state changes only when the call succeeds.
Answer run(const ToolCtx& context, State& state, const std::string& name, const vx::json& args);
// The common end of `run`: the value's lists shortened to the budget, the receipt cut.
Out trimmed(Out out, std::size_t budget);

}  // namespace assistant_tools2
