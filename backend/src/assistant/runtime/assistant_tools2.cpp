/*
 * Describes the assistant's task tools in one table and carries out calls to them. The table feeds
 * the plain-text listing, the JSON schemas and the tool names in the unknown-tool sentence. A call
 * enters through run, which checks that the arguments form an object, picks the handler by name
 * and trims the result to the caller's budget. Handlers read loosely typed arguments through
 * shared readers for fields, ids, dates, clocks and lengths, and a refusal comes back as a
 * sentence in place of a result. Changes are staged in a State, as entries or as a single day plan
 * or pause, and that State can be written to JSON and read back. The overview and find_tasks also
 * record in it the ids they found.
 */
#include "assistant/runtime/assistant_tools2.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/runtime/assistant_query.hpp"
#include "common/failure.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/civil_days.hpp"
#include "common/log.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks_list.hpp"
#include "tasks/tasks_services.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_tools2 {

namespace {

using K = ArgKind;

// These words are what the schema and the listing offer, not the full set that is accepted.
// find_tasks, for one, also takes "finished" for done and "late" for overdue.
constexpr const char* kOpenDoneAny[] = {"open", "done", "any"};
constexpr const char* kRanges[] = {"today", "overdue", "week", "all"};
constexpr const char* kSorts[] = {"date", "important"};
constexpr const char* kPriorities[] = {"high", "medium", "low"};
constexpr const char* kStatuses[] = {"todo", "in_progress", "waiting", "someday"};
constexpr const char* kReminderActions[] = {"list", "create", "update", "remove"};
constexpr const char* kGoalActions[] = {"list", "get", "create", "add_tasks"};
constexpr const char* kWeeks[] = {"this", "last"};

// Each builder fills only the part of Arg its kind uses: one_of sets the words, objects sets the
// members, and the others leave both spans empty. The spans do not own their data, so they must
// point at arrays with static storage, like the tables in this namespace.
constexpr Arg text(const char* name) { return {K::Text, name, {}, {}}; }
constexpr Arg integer(const char* name) { return {K::Integer, name, {}, {}}; }
constexpr Arg boolean(const char* name) { return {K::Boolean, name, {}, {}}; }
constexpr Arg ids(const char* name) { return {K::IdList, name, {}, {}}; }
constexpr Arg texts(const char* name) { return {K::TextList, name, {}, {}}; }
constexpr Arg one_of(const char* name, std::span<const char* const> words) { return {K::OneOf, name, words, {}}; }
constexpr Arg objects(const char* name, std::span<const Arg> members) { return {K::ObjectList, name, {}, members}; }

// Shared by create_tasks and by the goals tool, so a member added here is offered by both.
constexpr Arg kNewTask[] = {text("title"),    text("note"),     text("when"),     text("time"),
                            integer("length_min"), text("deadline"), text("reminder"), text("category"),
                            text("goal"),     one_of("priority", kPriorities), text("repeat"), boolean("star")};
// The same fields as a new task plus id and status. The id says which task to change, and status
// can only be set on a task that already exists.
constexpr Arg kChange[] = {integer("id"),     text("title"),    text("note"),     text("when"),
                           text("time"),      integer("length_min"), text("deadline"), text("reminder"),
                           text("category"),  text("goal"),     one_of("priority", kPriorities),
                           one_of("status", kStatuses), text("repeat"), boolean("star")};

constexpr Arg kFind[] = {text("text"),    one_of("status", kOpenDoneAny), one_of("range", kRanges),
                         boolean("starred"), one_of("sort", kSorts), text("from"), text("to"), text("category"),
                         text("goal"),    one_of("priority", kPriorities), integer("limit"), integer("offset")};
constexpr Arg kIds[] = {ids("ids")};
constexpr Arg kCreate[] = {objects("tasks", kNewTask), boolean("force")};
constexpr Arg kUpdate[] = {objects("changes", kChange)};
constexpr Arg kComplete[] = {ids("ids"), text("note")};
constexpr Arg kReminders[] = {one_of("action", kReminderActions), integer("id"), text("title"), text("when"),
                              text("time"), text("repeat")};
constexpr Arg kGoals[] = {one_of("action", kGoalActions), integer("id"), text("name"), text("finish_by"),
                          objects("tasks", kNewTask), ids("ids")};
constexpr Arg kFreeTime[] = {text("date"), integer("minutes")};
constexpr Arg kText[] = {text("text")};
constexpr Arg kWeek[] = {one_of("week", kWeeks)};
constexpr Arg kId[] = {integer("id")};
constexpr Arg kSql[] = {text("sql")};
constexpr Arg kUntil[] = {text("until")};
constexpr Arg kSteps[] = {texts("steps")};

constexpr const char* kNeedIds[] = {"ids"};
constexpr const char* kNeedTasks[] = {"tasks"};
constexpr const char* kNeedChanges[] = {"changes"};
constexpr const char* kNeedAction[] = {"action"};
constexpr const char* kNeedText[] = {"text"};
constexpr const char* kNeedId[] = {"id"};
constexpr const char* kNeedSql[] = {"sql"};
constexpr const char* kNeedUntil[] = {"until"};
constexpr const char* kNeedSteps[] = {"steps"};

// The order here is the order in which tools are listed. A new tool also needs a branch in
// dispatch, and an entry in kChangeTools when it changes something, or is_read will report it as a
// read. Each entry holds the name, the description, the arguments and the required names, and only
// plan sets the last flag, which keeps it out of the short list.
constexpr ToolSpec kCatalogue[] = {
    {"overview", "counts + rows overdue, today, next 7 days. rows: [*]id|title|when|status|p:priority.", {}, {}},
    {"find_tasks",
     "search ALL tasks, any date (default open). rows: [*]id|title|when|status|category|goal|p:priority. "
     "*=starred. today: range today. overdue: range overdue. most important: sort important.",
     kFind, {}},
    {"get_tasks", "full detail: notes, created, moves, steps, goal, category.", kIds, kNeedIds},
    {"create_tasks",
     "make tasks, they wait on a card. category/goal: only an existing name, else leave out, never guess. star "
     "true = important. twin of an open task not made: returns exists + id; force true overrides.",
     kCreate, kNeedTasks},
    {"update_tasks",
     "change by id. null clears. star true/false. repeat words (every monday), null stops. waits on card.",
     kUpdate, kNeedChanges},
    {"complete_tasks", "mark done. waits on card.", kComplete, kNeedIds},
    {"reopen_tasks", "reopen done tasks.", kIds, kNeedIds},
    {"remove_tasks", "remove tasks. always waits on card.", kIds, kNeedIds},
    {"reminders", "list, create, update, remove reminders.", kReminders, kNeedAction},
    {"goals", "list, get, create goals; add tasks to a goal.", kGoals, kNeedAction},
    {"free_time", "busy and free slots of a day (09:00 to 18:00).", kFreeTime, {}},
    {"parse_when", "read date or time words with app reader.", kText, kNeedText},
    {"week_report", "week numbers: scheduled, done, moved, dropped.", kWeek, {}},
    {"task_history", "when made, moves, days late.", kId, kNeedId},
    {"query",
     "read-only SELECT for counts, filters, history other tools lack. views: "
     "tasks(id,title,note,status,starred,priority,category,goal,start,start_time,deadline,repeat,done_at,created,"
     "moved_count) goals(id,name,status,finish_by,created,finished_at,open_tasks,done_tasks) "
     "reminders(id,title,start,start_time,repeat,paused,status) task_moves(task_id,at,what,from_when,to_when,by). "
     "dates local YYYY-MM-DD. one statement, max 50 rows, no other tables.",
     kSql, kNeedSql},
    {"pause_followups", "pause follow-ups until a moment. waits on card.", kUntil, kNeedUntil},
    {"plan_day", "pick today's 3 + what moves to tomorrow. waits on card.", {}, {}},
    {"plan", "write short plan if request has several parts. each step holds all its details.", kSteps, kNeedSteps,
     true},
};

// The size must equal the number of names. A larger one would pad the array with empty views, and
// among would then match an empty name.
constexpr std::array<std::string_view, 9> kChangeTools = {"create_tasks",   "update_tasks", "complete_tasks",
                                                          "reopen_tasks",   "remove_tasks", "reminders",
                                                          "goals",          "pause_followups", "plan_day"};
// Only these arguments have their value printed by args_summary. Others, such as title, note and
// text, appear by name alone, so what a person wrote in them stays out of the summary.
constexpr std::array<std::string_view, 14> kShownKeys = {"id",    "to",     "week",   "date",    "from",
                                                         "limit", "until",  "force",  "action",  "status",
                                                         "offset", "minutes", "finish_by", "length_min"};
constexpr std::size_t kSummaryMembers = 8;
// An exclusive bound counted in characters: a text of 24 is printed, one of 25 is not.
constexpr std::size_t kShownTextBelow = 25;
constexpr std::size_t kCalledNameMost = 40;

// Builds the hint that follows an argument's name in the listing, for example "limit number" or
// "sort date|important". For a list of objects it gives the member names only, without their
// kinds, which keeps the long task lists on one line.
std::string kind_text(const Arg& arg) {
  switch (arg.kind) {
    case K::Text: return "";
    case K::Integer: return " number";
    case K::Boolean: return " true/false";
    case K::IdList: return " [ids]";
    case K::TextList: return " [text]";
    case K::OneOf: {
      std::string words;
      for (const char* word : arg.words) words += (words.empty() ? "" : "|") + std::string(word);
      return " " + words;
    }
    case K::ObjectList: {
      std::string members;
      for (const Arg& member : arg.members) members += (members.empty() ? "" : ", ") + std::string(member.name);
      return " [{" + members + "}]";
    }
  }
  // Reached only if the kind holds a value outside the enumerators, since every case above
  // returns.
  return "";
}

// The JSON counterpart of kind_text. An object list goes through props_of, which calls back here
// for each member, so nested tables are expanded to their full depth. The item objects carry no
// "required" list: which members a task must have is not expressed in the schema.
vx::json kind_schema(const Arg& arg) {
  switch (arg.kind) {
    case K::Text: return {{"type", "string"}};
    case K::Integer: return {{"type", "integer"}};
    case K::Boolean: return {{"type", "boolean"}};
    case K::IdList: return {{"type", "array"}, {"items", {{"type", "integer"}}}};
    case K::TextList: return {{"type", "array"}, {"items", {{"type", "string"}}}};
    case K::OneOf: {
      vx::json words = vx::json::array();
      for (const char* word : arg.words) words.push_back(word);
      return {{"type", "string"}, {"enum", words}};
    }
    case K::ObjectList:
      return {{"type", "array"}, {"items", {{"type", "object"}, {"properties", props_of(arg.members)}}}};
  }
  return vx::json::object();
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// The full set is the whole table; the short one leaves out plan and query. The pointers refer to
// kCatalogue itself, which has static storage, so they stay valid for the life of the program.
std::vector<const ToolSpec*> specs_with(bool full) {
  std::vector<const ToolSpec*> specs;
  for (const ToolSpec& spec : kCatalogue)
    if (full || (!spec.is_plan && std::string_view(spec.name) != "query")) specs.push_back(&spec);
  return specs;
}

// The cloud flag is handed on as the full flag of specs_with, so only the cloud list contains plan
// and query.
std::vector<std::string> names(bool cloud) {
  std::vector<std::string> list;
  for (const ToolSpec* spec : specs_with(cloud)) list.emplace_back(spec->name);
  return list;
}

// Writes one line per tool with no line break at the end, such as "- get_tasks(ids [ids]): full
// detail: ...".
std::string catalogue(bool cloud) {
  std::string text;
  for (const ToolSpec* spec : specs_with(cloud)) {
    std::string args;
    for (const Arg& arg : spec->args) args += (args.empty() ? "" : ", ") + std::string(arg.name) + kind_text(arg);
    text += (text.empty() ? "- " : "\n- ") + std::string(spec->name) + "(" + args + "): " + spec->description;
  }
  return text;
}

vx::json props_of(std::span<const Arg> args) {
  vx::json properties = vx::json::object();
  for (const Arg& arg : args) properties[arg.name] = kind_schema(arg);
  return properties;
}

// Copies the required names as they are and does not compare them with the arguments, so a name
// misspelt in a kNeed table would end up in the schema as a requirement with no matching property.
vx::json json_schema(const ToolSpec& spec) {
  vx::json required = vx::json::array();
  for (const char* name : spec.required) required.push_back(name);
  return {{"type", "object"}, {"properties", props_of(spec.args)}, {"required", required}};
}

// Uses the full set, so plan and query are part of it.
std::vector<vx::json> native_tools() {
  std::vector<vx::json> tools;
  for (const ToolSpec* spec : specs_with(true))
    tools.push_back({{"name", spec->name}, {"description", spec->description}, {"parameters", json_schema(*spec)}});
  return tools;
}

bool is_change(std::string_view name) { return among(kChangeTools, name); }

// Decides from the name and, for the two mixed tools, from the action. Reminders and goals count
// as reads only when action is one of the four listing words; a missing or non-text action counts
// as a change. A name in neither group, including an unknown one, is reported as a read.
bool is_read(std::string_view name, const vx::json& args) {
  // plan is not in kChangeTools, so without this line the next test would call it a read.
  if (name == "plan") return false;
  if (!is_change(name)) return true;
  if (name != "reminders" && name != "goals") return false;
  if (!args.is_object()) return false;
  auto action = args.find("action");
  if (action == args.end() || !action->is_string()) return false;
  const std::string word = utf8::lower(action->get<std::string>());
  return word == "get" || word == "all" || word == "list" || word == "show";
}

// The name given by the caller is cut to kCalledNameMost before it is quoted, so a very long name
// cannot swell the sentence.
std::string unknown_tool(std::string_view name, bool cloud) {
  std::string list;
  for (const std::string& tool : names(cloud)) list += (list.empty() ? "" : ", ") + tool;
  return "There is no tool called \"" + assistant_agent_tools::short_text(name, kCalledNameMost) + "\". The tools are: " + list + ".";
}

// Gives a short trace of a call. With {"ids":[3,4],"status":"done","text":"milk"} it returns
// "ids[2], status=done, text": arrays show their size, listed keys their value, and the rest just
// their name.
std::string args_summary(const vx::json& args) {
  if (!args.is_object()) return "";
  std::string summary;
  std::size_t described = 0;
  for (const auto& [key, value] : args.items()) {  // vx::json keeps its members in byte order of their names
    // The test reads the counter before raising it, so eight members are described and the ninth
    // ends the loop.
    if (described++ == kSummaryMembers) break;
    std::string piece = key;
    const bool shown = among(kShownKeys, key);
    if (value.is_array())
      piece += "[" + std::to_string(value.size()) + "]";
    else if (shown && (value.is_boolean() || value.is_number()))
      piece += "=" + value.dump();
    else if (shown && value.is_string() && utf8::length(value.get_ref<const std::string&>()) < kShownTextBelow)
      piece += "=" + value.get<std::string>();
    summary += (summary.empty() ? "" : ", ") + piece;
  }
  return summary;
}

// ---- argument readers ----

namespace {

// Counts distinct ids, because ids_of drops duplicates before it compares.
constexpr std::size_t kIdsMost = 60;
constexpr std::size_t kIdsShown = 6;
// Compared after trimming and lowercasing. These are also ordinary words, which is why field
// honours them only when the caller asks for clearing.
constexpr std::array<std::string_view, 8> kClearWords = {"-", "na", "no", "n/a", "nil", "null", "none", "nothing"};
constexpr const char* kIdsMissing = "ids is missing. Give a list of task ids, like [12, 14]. Find them with find_tasks.";
constexpr const char* kIdsEmpty = "ids is empty. Give at least one task id.";
constexpr const char* kIdsNotWhole = "ids must hold task ids, which are whole numbers. Find them with find_tasks.";

}  // namespace

// The order of keys decides, not the order in the object. A key that is present with null still
// wins: {"ids":null,"id":4} asked for ids then id yields the null. The pointer leads into args and
// is valid only as long as args lives unchanged.
const vx::json* first_present(const vx::json& args, std::initializer_list<const char*> keys) {
  if (!args.is_object()) return nullptr;
  for (const char* key : keys)
    if (auto found = args.find(key); found != args.end()) return &*found;
  return nullptr;
}

namespace {

std::string trimmed(std::string_view text) { return std::string(utf8::trim_white_space(text)); }

// Accepts "12", "#12" and "+12" with blanks around them. The whole text must be used up, so "12a"
// gives nothing, and so does a number too large for 64 bits.
std::optional<std::int64_t> id_of_text(std::string_view text) {
  std::string t = trimmed(text);
  std::string_view digits = t;
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // std::from_chars takes a minus sign but not a plus, so the plus is removed by hand.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

}  // namespace

bool clear_word(std::string_view text) {
  const std::string word = utf8::lower(utf8::trim_white_space(text));
  return std::find(kClearWords.begin(), kClearWords.end(), word) != kClearWords.end();
}

// Sorts an argument into three outcomes: absent (monostate), Cleared, or text. Null is Cleared
// whatever the flag says. With clearing on, "none" and the other clear words are Cleared too; with
// it off they remain ordinary text, apart from "-", which counts as absent. Numbers and booleans
// turn into text so later readers deal with one type, while arrays and objects count as absent.
Field field(const vx::json& args, std::initializer_list<const char*> keys, bool clearing) {
  const vx::json* value = first_present(args, keys);
  if (!value) return std::monostate{};
  if (value->is_null()) return Cleared{};
  if (value->is_boolean()) return std::string(value->get<bool>() ? "true" : "false");
  if (value->is_number()) return value->dump();
  if (!value->is_string()) return std::monostate{};
  std::string text = trimmed(value->get_ref<const std::string&>());
  // Blank text means the argument was not given, not that the value should be cleared.
  if (text.empty()) return std::monostate{};
  if (clearing && clear_word(text)) return Cleared{};
  if (!clearing && text == "-") return std::monostate{};
  return text;
}

// True only for true, the integer 1, and the words "1", "yes" and "true" in any case. Everything
// else is false, including the float 1.0 and integers other than 1.
bool truthy(const vx::json& args, const char* key) {
  const vx::json* value = first_present(args, {key});
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_integer()) return value->get<std::int64_t>() == 1;
  if (!value->is_string()) return false;
  const std::string word = utf8::lower(utf8::trim_white_space(value->get_ref<const std::string&>()));
  return word == "1" || word == "yes" || word == "true";
}

// Takes ids as integers, as floats with no fraction (12.0 gives 12, 12.5 nothing) or as text.
// Numbers beyond the 64-bit range are pinned to its ends, while text beyond it is turned down by
// id_of_text.
std::optional<std::int64_t> as_id(const vx::json& value) {
  if (value.is_number_integer()) {
    // An unsigned value above INT64_MAX would turn negative in the conversion below, so it is
    // pinned first.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return INT64_MAX;
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    // The constant is 2 to the power 63, one more than INT64_MAX. Converting a double that large
    // to a 64-bit integer is undefined, so both ends are handled before the cast.
    if (number >= 9.2233720368547758e18) return INT64_MAX;
    if (number <= -9.2233720368547758e18) return INT64_MIN;
    return std::int64_t(number);
  }
  if (value.is_string()) return id_of_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

// Reads a list of ids from an array, a single value or one text such as "12, #14". Duplicates are
// dropped and the first order is kept. A missing argument, an empty array and an unreadable id
// each have their own sentence, so the caller learns what to send instead.
std::variant<std::vector<std::int64_t>, std::string> ids_of(const vx::json& args,
                                                             std::initializer_list<const char*> keys) {
  const vx::json* value = first_present(args, keys);
  if (!value || value->is_null()) return std::string(kIdsMissing);
  if (value->is_array() && value->empty()) return std::string(kIdsEmpty);
  // A lone value is wrapped in a list of one, so 12 and [12] take the same path below.
  std::vector<vx::json> elements = value->is_array() ? std::vector<vx::json>(value->begin(), value->end())
                                                     : std::vector<vx::json>{*value};
  std::vector<std::int64_t> ids;
  auto keep = [&](std::int64_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const vx::json& element : elements) {
    // Only texts with a separator are split; a plain "12" goes to as_id. Inside a split text,
    // pieces that are not ids are skipped, so "12 and 14" gives 12 and 14, and the text is refused
    // only if no piece is an id. An element without separators that does not read refuses the
    // whole call.
    if (element.is_string() && element.get_ref<const std::string&>().find_first_of(", \t\n\r\f\v") != std::string::npos) {
      bool any = false;
      std::string piece;
      // The added comma closes the last piece, which would otherwise never be handed to
      // id_of_text.
      for (char c : element.get_ref<const std::string&>() + ",") {
        if (c != ',' && !std::isspace(static_cast<unsigned char>(c))) {
          piece += c;
          continue;
        }
        if (!piece.empty())
          if (auto id = id_of_text(piece)) keep(*id), any = true;
        piece.clear();
      }
      if (!any) return std::string(kIdsNotWhole);
      continue;
    }
    auto id = as_id(element);
    if (!id) return std::string(kIdsNotWhole);
    keep(*id);
  }
  // Checked after duplicates are gone: 70 values naming 50 different tasks pass.
  if (ids.size() > kIdsMost) return fmt::format("That is more than {} tasks at once. Do them in groups.", kIdsMost);
  return ids;
}

// Lists at most six ids, so seven tasks numbered 1 to 7 read "1,2,3,4,5,6,...".
std::string ids_text(const std::vector<std::int64_t>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size() && i < kIdsShown; ++i) text += (i ? "," : "") + std::to_string(ids[i]);
  if (ids.size() > kIdsShown) text += ",...";
  return text;
}

// ---- the query tool ----

std::variant<Out, std::string> query_tool(const ToolCtx& context, const vx::json& args) {
  // Clearing is off, so the statement keeps its own words and only outer blanks are removed. A
  // null argument comes back as Cleared, holds no text and gets the same sentence as a missing
  // one.
  const Field statement = field(args, {"sql", "query", "select", "statement"}, false);
  const auto* text = std::get_if<std::string>(&statement);
  if (!text) return "sql is missing. Send one SELECT. Views: " + assistant_query::views_text() + ".";
  assistant_query::Answer answer;
  // A refused statement becomes the answer text, so the caller can correct its SQL and try again.
  // Only vx::Failure is handled; any other exception passes on to the caller of run.
  try {
    answer = assistant_query::run(context.db, context.ctx.offset_min, *text, assistant_query::QueryLimits{});
  } catch (const vx::Failure& refusal) {
    return std::string(refusal.what());
  }
  std::string cols;
  for (const std::string& column : answer.columns) cols += (cols.empty() ? "" : "|") + column;
  vx::json rows = vx::json::array();
  for (const auto& cells : answer.rows) {
    std::string row;
    for (std::size_t i = 0; i < cells.size(); ++i) row += (i ? "|" : "") + cells[i];
    rows.push_back(std::move(row));
  }
  const std::size_t n = answer.rows.size();
  vx::json value = {{"n", n}, {"cols", cols}, {"rows", std::move(rows)}};
  // When the answer is complete the count of further rows is exact and paging is suggested.
  // Otherwise the count is only a lower bound, so the hint is to narrow or aggregate the
  // statement.
  if (answer.more > 0) {
    value["more"] = answer.more;
    value["next"] = answer.complete ? "add LIMIT and OFFSET, or a tighter WHERE"
                                    : "at least that many more. narrow the WHERE, or use count and group by";
  }
  return Out{n, fmt::format("queried the views: {} row{}", n, n == 1 ? "" : "s"), {}, std::move(value)};
}

// ---- when, clock, length, priority and reminder words ----

namespace {

constexpr std::size_t kWhenShown = 40;
constexpr std::size_t kClockShown = 30;
// The number of minutes in a day. It limits task lengths and, in norm_reminder, how long before a
// task a reminder may fall.
constexpr std::int64_t kLengthMost = 1440;
constexpr const char* kLengthRefused = "length_min must be a number of minutes from 1 to 1440, like 30.";
constexpr const char* kReminderRefused =
    "I could not read that reminder. Use words like \"5 min before\", \"1 hour before\", \"day before\", \"at time\" "
    "or \"none\".";

std::string today_text(const reminders::Ctx& context) { return tasks::date_text(context.day); }

// Wraps in both directions, since % keeps the sign of a negative number: -30 becomes 23:30 and
// 1500 becomes 01:00.
std::string minute_text(std::int64_t minute) {
  const std::int64_t m = ((minute % 1440) + 1440) % 1440;
  return fmt::format("{:02}:{:02}", m / 60, m % 60);
}

// Like id_of_text but without the "#". Anything after the digits makes it fail, so "30 min" gives
// nothing, as does a number that overflows.
std::optional<std::int64_t> whole_number(std::string_view text) {
  text = utf8::trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// `phrase` as whole words of the text: not glued to a letter or digit on either side.
bool holds_words(std::string_view text, std::string_view phrase) {
  // Each hit is checked on both sides and the search goes on one byte later if it is glued to
  // something. "1 day" is therefore not found in "21 day", nor "a day" in "a days".
  for (std::size_t at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
    const bool open_before = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + phrase.size();
    const bool open_after = end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]));
    if (open_before && open_after) return true;
  }
  return false;
}

// The ASCII half is tested apart because std::isalpha is defined only for values that fit an
// unsigned char.
bool is_letter(char32_t c) { return c < 0x80 ? std::isalpha(int(c)) != 0 : utf8::is_alphabetic(c); }

// Collects digits and dots until a word follows, then lets the first letter of that word choose
// the unit: h adds hours, d and w refuse, any other letter adds minutes. "1h 30m" gives 60 + 30 =
// 90 and "1.5 hours" also gives 90. Blanks and punctuation do not end a number, so "1,440 min"
// reads as 1440.
std::variant<std::int64_t, std::string> length_sum(std::string_view text) {
  double hours = 0, minutes = 0;
  std::string pending;
  bool read_any = false;
  auto number_of = [&](const std::string& digits) -> std::optional<double> {
    if (std::count(digits.begin(), digits.end(), '.') > 1 || digits == ".") return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    // decode moves at past the character, so every turn of the loop advances even when the
    // character is skipped. start keeps the beginning of a possible word.
    const char32_t c = utf8::decode(text, at);
    if ((c >= '0' && c <= '9') || c == '.') {
      pending += char(c);
      continue;
    }
    if (!is_letter(c)) continue;
    // Looks ahead with a separate position, so the character that ends the word is left for the
    // next turn of the outer loop.
    std::size_t word_end = at;
    while (word_end < text.size()) {
      std::size_t next = word_end;
      if (!is_letter(utf8::decode(text, next))) break;
      word_end = next;
    }
    const std::string_view word = text.substr(start, word_end - start);
    at = word_end;
    // A word with no number before it carries no length, as in "about 30 min", where "about" is
    // passed over.
    if (pending.empty()) continue;
    // Days and weeks are no length of one task: "2 days" must not become 2 minutes.
    if (word.front() == 'd' || word.front() == 'w') return std::string(kLengthRefused);
    auto value = number_of(pending);
    if (!value) return std::string(kLengthRefused);
    (word.front() == 'h' ? hours : minutes) += *value;
    pending.clear();
    read_any = true;
  }
  // A number with no unit after it counts as minutes: "45" is 45, and "1h 30" is 90. Text without
  // any number is refused.
  if (!pending.empty()) {
    auto value = number_of(pending);
    if (!value) return std::string(kLengthRefused);
    minutes += *value;
  } else if (!read_any) {
    return std::string(kLengthRefused);
  }
  // Rounding happens once, on the sum, so fractions of hours and minutes add up first. The range
  // is tested while the total is still a double, which keeps huge values away from the integer
  // conversion.
  const double total = std::round(hours * 60 + minutes);
  if (total < 1 || total > kLengthMost) return std::string(kLengthRefused);
  return std::int64_t(total);
}

}  // namespace

std::string unreadable(std::string_view text) {
  return "I could not read \"" + assistant_agent_tools::short_text(text, kWhenShown) +
         "\" as a date. Use a day like 2026-10-16, or words like tomorrow or Fri 4pm.";
}

// Tries a date in the first ten characters and otherwise hands the whole text to the resolver.
// "2026-10-16 16:00" takes the first path and gives that date and 16:00. If the part after the
// date cannot be read as a time, the date is still returned and the time stays empty.
std::variant<When, std::string> read_when(const reminders::Ctx& context, std::string_view text) {
  const std::string_view trimmed_text = utf8::trim_white_space(text);
  // Cut by characters, not bytes, so a text in another script is never split inside a character.
  const std::string_view head = utf8::first_characters(trimmed_text, 10);
  if (auto day = tasks::day_number(head)) {
    When when;
    when.date = tasks::date_text(*day);
    std::string_view rest = trimmed_text.substr(head.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == ',' || rest.front() == 'T')) rest.remove_prefix(1);
    rest = utf8::trim_white_space(rest);
    if (!rest.empty()) {
      when.time = clock_text(rest);
      // clock_text handles the plain 24-hour form without the resolver; words such as "4pm" need
      // the second attempt.
      if (!when.time) when.time = clock_from_words(context, rest);
    }
    return when;
  }
  auto read = assistant_resolver::read(trimmed_text, today_text(context), minute_text(context.minute));
  // A reading that holds nothing but a length or a reminder names no moment, so it is refused like
  // text that does not read at all.
  if (!read || (!read->repeat && !read->due_date && !read->due_time && !read->deadline_date))
    return unreadable(trimmed_text);
  // Filled by position: length, repeat, date, time, reminder, deadline date, deadline time. The
  // order must follow the members of When, because several of them share a type and a swap would
  // still compile.
  return When{read->duration_min, read->repeat,      read->due_date,     read->due_time,
              read->reminder,     read->deadline_date, read->deadline_time};
}

// The due date comes first and the deadline is used only when there is none, with the word
// "deadline" in front so that the two cannot be confused in a row.
std::string when_of(const tasks::Task& task) {
  if (task.due_date) return task.due_time ? *task.due_date + " " + *task.due_time : *task.due_date;
  if (task.deadline_date) return "deadline " + *task.deadline_date;
  return "";
}

// Returns HH:MM for a plain 24-hour time: "9:05" becomes "09:05", and "24:00" gives nothing
// because hours stop at 23.
std::optional<std::string> clock_text(std::string_view text) {
  text = utf8::trim_white_space(text);
  const std::size_t colon = text.find(':');
  // The five-byte limit leaves longer forms to the word reader. Without it "4:30pm" would keep
  // just the digits 30 and come out as 04:30.
  if (colon == std::string_view::npos || text.size() > 5) return std::nullopt;
  std::string_view minutes = utf8::trim_white_space(text.substr(colon + 1));
  if (minutes.size() >= 2) minutes = minutes.substr(0, 2);
  const auto hour = whole_number(text.substr(0, colon));
  const auto minute = whole_number(minutes);
  if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) return std::nullopt;
  return fmt::format("{:02}:{:02}", *hour, *minute);
}

std::optional<std::string> clock_from_words(const reminders::Ctx& context, std::string_view text) {
  // The resolver reads whole phrases, so a bare "4pm" is placed in one as "today at 4pm". The
  // clock it is given is fixed at 00:00, so the reading does not depend on the time of day at
  // which the call is made.
  const std::string phrase = "today at " + std::string(utf8::trim_white_space(text));
  auto read = assistant_resolver::read(phrase, today_text(context), "00:00");
  if (!read) return std::nullopt;
  return read->due_time;
}

// Both alternatives hold a string: index 0 is the clock and index 1 the refusal. That is why they
// are built with in_place_index, and why callers have to look at index() rather than at the type.
std::variant<std::string, std::string> read_clock(const reminders::Ctx& context, std::string_view text) {
  if (auto clock = clock_text(text)) return std::variant<std::string, std::string>(std::in_place_index<0>, *clock);
  if (auto clock = clock_from_words(context, text))
    return std::variant<std::string, std::string>(std::in_place_index<0>, *clock);
  return std::variant<std::string, std::string>(
      std::in_place_index<1>, "I could not read \"" + assistant_agent_tools::short_text(utf8::trim_white_space(text), kClockShown) +
                                  "\" as a time. Use a 24-hour time like 16:00, or words like 4pm.");
}

// Reads one length or a range, and a range counts as its longer end. In "1-2 hours" the left side
// has no unit, so it borrows "hours": 60 and 120 give 120. If either side is refused, so is the
// whole range.
std::variant<std::int64_t, std::string> norm_length(std::string_view raw) {
  const std::string text = utf8::lower(utf8::trim_white_space(raw));
  for (std::string_view separator : {std::string_view(" to "), std::string_view("-"), std::string_view("\u2013")}) {
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) continue;
    const std::string left(utf8::trim_white_space(std::string_view(text).substr(0, at)));
    const std::string right(utf8::trim_white_space(std::string_view(text).substr(at + separator.size())));
    // A separator marks a range only with a number on both sides. "30-minute" fails this because
    // its right side begins with a letter, and length_sum then skips the hyphen and reads 30.
    const bool left_ok = !left.empty() && std::isalnum(static_cast<unsigned char>(left.back())) &&
                         std::any_of(left.begin(), left.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!left_ok || right.empty() || !std::isdigit(static_cast<unsigned char>(right.front()))) continue;
    std::string unit;
    for (char c : right)
      if (std::isalpha(static_cast<unsigned char>(c))) unit += c;
    const bool left_has_letter = std::any_of(left.begin(), left.end(), [](unsigned char c) { return std::isalpha(c); });
    // The left side gets the right side's unit only if it has no letters of its own, so "1h-90m"
    // compares 60 with 90.
    const auto low = norm_length(left_has_letter ? left : left + " " + unit);
    if (std::holds_alternative<std::string>(low)) return low;
    const auto high = norm_length(right);
    if (std::holds_alternative<std::string>(high)) return high;
    return std::max(std::get<std::int64_t>(low), std::get<std::int64_t>(high));
  }
  return length_sum(text);
}

// Folds many spellings into the three stored levels: "urgent" and "p1" give high, "normal" gives
// medium. The whole word has to match, and an unknown one gives no value, which the caller must
// handle.
std::optional<std::string> norm_priority(std::string_view raw) {
  const std::string word = utf8::lower(utf8::trim_white_space(raw));
  static const std::array<std::pair<const char*, std::array<std::string_view, 7>>, 3> kLevels = {{
      {"high", {"1", "p1", "top", "high", "urgent", "critical", "important"}},
      {"medium", {"2", "p2", "mid", "med", "medium", "normal", "middle"}},
      {"low", {"3", "p3", "low", "minor", "later", "", ""}},
  }};
  if (word.empty()) return std::nullopt;
  for (const auto& [level, words] : kLevels)
    if (std::find(words.begin(), words.end(), word) != words.end()) return std::string(level);
  return std::nullopt;
}

// Turns free words into one of a fixed set of reminder names, index 0, or a refusal, index 1. The
// tests run from special to general: off words, the day before, at the start, and only then a
// number. Its own names read back unchanged, since underscores become blanks: "5_min_before" is
// read as "5 min before".
std::variant<std::string, std::string> norm_reminder(std::string_view raw) {
  using Answer = std::variant<std::string, std::string>;
  auto named = [](std::string name) { return Answer(std::in_place_index<0>, std::move(name)); };
  const Answer refused(std::in_place_index<1>, kReminderRefused);
  std::string text = utf8::lower(utf8::trim_white_space(raw));
  std::replace(text.begin(), text.end(), '_', ' ');
  std::replace(text.begin(), text.end(), '-', ' ');
  text = std::string(utf8::trim_white_space(text));
  for (const char* off : {"", "no", "off", "none", "null", "nothing", "no reminder"})
    if (text == off) return named("none");
  // These phrases must be tried before the test for "day" below, which would refuse them. They are
  // matched as whole words, so "21 day" is not taken for "1 day".
  for (const char* day : {"day before", "a day", "1 day", "the day"})
    if (holds_words(text, day)) return named("day_before");
  for (const char* at_time :
       {"at time", "on time", "at the time", "at start", "when it starts", "when it is due", "at the start"})
    if (holds(text, at_time)) return named("at_time");
  // A reminder falls on the day itself or the day before: a count of days, or more than a day, reads as nothing.
  if (holds(text, "day") || holds(text, "week")) return refused;
  const bool hours = holds(text, "hour") || holds(text, " hr");
  const auto digits_at = std::find_if(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
  std::optional<std::int64_t> number;
  if (digits_at != text.end()) {
    const auto digits_end = std::find_if(digits_at, text.end(), [](unsigned char c) { return !std::isdigit(c); });
    number = whole_number(std::string(digits_at, digits_end));
  }
  // With no digits, "an hour before" still means one hour.
  if (!number) {
    if (!holds(text, "hour") && !text.starts_with("an ")) return refused;
    number = 1;
  }
  // Tested before the multiplication, so the product of hours and 60 cannot overflow. The second
  // test then limits the result: 24 hours is 1440 and passes, 25 hours is refused.
  if (*number > kLengthMost) return refused;
  const std::int64_t minutes = hours ? *number * 60 : *number;
  if (minutes > kLengthMost) return refused;
  static constexpr std::array<std::pair<std::int64_t, const char*>, 8> kChoices = {
      {{0, "at_time"}, {5, "5_min_before"}, {10, "10_min_before"}, {15, "15_min_before"}, {30, "30_min_before"},
       {60, "1_hour_before"}, {120, "2_hours_before"}, {1440, "day_before"}}};
  for (const auto& [at, name] : kChoices)
    if (minutes == at) return named(name);
  // With no exact match the nearest offered choice is taken from the entries 5 to 120 minutes.
  // Both ends of the table are left out, so 1 minute becomes 5_min_before rather than at_time, and
  // 1000 becomes 2_hours_before. The strict comparison keeps the shorter choice on a tie: 90 is 30
  // away from both 60 and 120 and gives 1_hour_before.
  const std::pair<std::int64_t, const char*>* nearest = &kChoices[1];
  for (std::size_t i = 2; i <= 6; ++i)
    if (std::llabs(kChoices[i].first - minutes) < std::llabs(nearest->first - minutes)) nearest = &kChoices[i];
  return named(nearest->second);
}

// ---- the overview world ----

namespace {

// Applies to each id list separately, which bounds the size of the State written out by to_value.
constexpr std::size_t kSeenMost = 400;
constexpr std::size_t kWorldTitleChars = 50;
constexpr std::uint32_t kTodayRows = 200;

std::vector<std::int64_t> first_ids(std::vector<std::int64_t> ids) {
  if (ids.size() > kSeenMost) ids.resize(kSeenMost);
  return ids;
}

// Reminders share the task type and are told apart by kind alone, so the overview has to remove
// them itself.
bool is_item(const tasks::Task& task) { return task.kind == "reminder"; }

// Makes a JSON key from a heading: "Next 7 days" becomes "next_7_days".
std::string group_key(const std::string& name) {
  std::string key = utf8::lower(name);
  std::replace(key.begin(), key.end(), ' ', '_');
  return key;
}

}  // namespace

Seen Seen::tasks(std::vector<std::int64_t> ids, std::vector<std::int64_t> earlier, std::string view) {
  return {Kind::Tasks, first_ids(std::move(ids)), first_ids(std::move(earlier)), std::move(view)};
}

std::string world_row(const tasks::Task& task) {
  std::string title = task.title;
  std::replace(title.begin(), title.end(), '|', '/');
  std::string row = (task.starred ? "*" : "") + std::to_string(task.id) + "|" + assistant_agent_tools::short_text(title, kWorldTitleChars) +
                    "|" + when_of(task) + "|" + task.status;
  if (task.priority) row += "|p:" + *task.priority;
  return row;
}

// Reads the groups in the order in which they are shown. The two reads are guarded separately, so
// if one fails its groups are logged and left out and the other still appears.
TaskGroups world_groups(sqlite3* db, const reminders::Ctx& context) {
  const std::string today = tasks::date_text(context.day);
  TaskGroups groups;
  try {
    tasks::ListFilter filter;
    filter.view = "today";
    filter.limit = kTodayRows;
    tasks::TaskList list = tasks::list_tasks(db, filter, today);
    std::erase_if(list.earlier, is_item);
    std::erase_if(list.rows, is_item);
    // overview recognises this group by its name, so the text must stay the same in both places.
    groups.emplace_back("Overdue", std::move(list.earlier));
    groups.emplace_back("Today", std::move(list.rows));
  } catch (const std::exception& error) {
    vx::log("assistant runtime", "the overview left out today's tasks: {}", error.what());
  }
  try {
    // Starts tomorrow, so a task due today is not listed twice. With today as day 100 the range
    // runs from 101 to 107.
    std::vector<tasks::Task> week =
        tasks::range_tasks(db, tasks::date_text(context.day + 1), tasks::date_text(context.day + 7));
    std::erase_if(week, [](const tasks::Task& t) {
      return is_item(t) || t.parent_id || t.status == "done" || t.status == "removed";
    });
    groups.emplace_back("Next 7 days", std::move(week));
  } catch (const std::exception& error) {
    vx::log("assistant runtime", "the overview left out the next seven days: {}", error.what());
  }
  return groups;
}

namespace {

// The world of groups already read: the headline of counts and at most `cap` rows, overdue first.
World world_of(const ToolCtx& context, const TaskGroups& groups, std::size_t cap) {
  const std::string today = tasks::date_text(context.ctx.day);
  // The headline is built even if its reads fail: counts then keeps its initial values and the
  // number of goals stays 0, with no word of it in the result.
  tasks::Counts counts;
  try {
    counts = tasks::counts(context.db, today);
  } catch (const std::exception&) {
  }
  std::size_t goals_in_progress = 0;
  try {
    goals_in_progress = goals::list(context.db, today).goals.size();
  } catch (const std::exception&) {
  }
  World result;
  result.headline = fmt::format("{} open, {} overdue, {} due today, {} goals in progress", counts.open, counts.earlier,
                                counts.today, goals_in_progress);
  // One allowance is shared by all groups in order. With a cap of 10 and groups of 7, 5 and 4, the
  // rows shown are 7, 3 and 0, and omitted is 2 + 4 = 6. A group with nothing to show gets no
  // heading.
  std::size_t left = cap;
  for (const auto& [name, group] : groups) {
    const std::size_t shown = std::min(group.size(), left);
    if (shown > 0) {
      std::vector<std::string> rows;
      for (std::size_t i = 0; i < shown; ++i) rows.push_back(world_row(group[i]));
      result.groups.emplace_back(name, std::move(rows));
    }
    left -= shown;
    result.omitted += group.size() - shown;
  }
  return result;
}

}  // namespace

World world(const ToolCtx& context, std::size_t cap) {
  return world_of(context, world_groups(context.db, context.ctx), cap);
}

// Reads the groups once and uses them both for the rows and for the remembered ids. All ids read
// are remembered, not only those of the rows that fit the page, with overdue ones kept apart as
// the earlier list.
Out overview(const ToolCtx& context, std::optional<Seen>& seen) {
  const TaskGroups groups = world_groups(context.db, context.ctx);
  const World shown = world_of(context, groups, context.page);
  std::vector<std::int64_t> ids, overdue;
  for (const auto& [name, group] : groups)
    for (const tasks::Task& task : group) (name == "Overdue" ? overdue : ids).push_back(task.id);
  // If there is nothing to remember, the previous list stays in place.
  if (!ids.empty() || !overdue.empty()) seen = Seen::tasks(std::move(ids), std::move(overdue), "overview");
  vx::json value = {{"counts", shown.headline}, {"cols", kWorldLegend}};
  std::uint64_t rows = 0;
  for (const auto& [name, group_rows] : shown.groups) {
    value[group_key(name)] = group_rows;
    rows += group_rows.size();
  }
  if (shown.omitted > 0) {
    value["more"] = shown.omitted;
    value["next"] = "use find_tasks with from and to for the rest";
  }
  return Out{rows, "looked at the overview (" + shown.headline + ")", {}, std::move(value)};
}

// ---- the staged state of a job ----

namespace {

constexpr std::size_t kCardMost = 60;

// Reads stored ids leniently: a value that is not a list gives an empty one, and elements that are
// not integers or do not fit 64 signed bits are dropped. Unsigned numbers have their own branch
// because they also count as integers, and a large one would turn negative.
std::vector<std::int64_t> integers_of(const vx::json* value) {
  std::vector<std::int64_t> ids;
  if (!value || !value->is_array()) return ids;
  for (const vx::json& element : *value) {
    if (element.is_number_unsigned() && element.get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
      ids.push_back(std::int64_t(element.get<std::uint64_t>()));
    else if (element.is_number_integer() && !element.is_number_unsigned())
      ids.push_back(element.get<std::int64_t>());
  }
  return ids;
}

// Returns null for anything that is not an object, so lookups can be chained without checking the
// type at each level.
const vx::json* member_of(const vx::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

// The reverse of to_value, made to survive damaged input: every part that does not read is left at
// its default, and the rest is still restored.
State State::from_value(const vx::json& value) {
  State state;
  if (!value.is_object()) return state;
  if (const vx::json* entries = member_of(value, "entries"); entries && entries->is_array()) {
    for (const vx::json& element : *entries) {
      try {
        // Each entry is parsed in a list of its own, so one that throws is logged and dropped
        // without taking the others with it.
        auto one = assistant_agent_tools::entries_from_json(vx::json::array({element}));
        state.entries.insert(state.entries.end(), one.begin(), one.end());
      } catch (const std::exception& error) {
        vx::log("assistant runtime", "dropped a staged change that does not read: {}", error.what());
      }
    }
  }
  // to_value writes null here when nothing special is staged. A null has neither member, so it
  // restores to no special at all.
  if (const vx::json* special = member_of(value, "special")) {
    if (member_of(*special, "planDay")) {
      // Relies on a default Special being a day plan. Only the presence of planDay is tested, not
      // its value.
      state.special = assistant_agent_tools::Special{};
    } else if (const vx::json* pause = member_of(*special, "pause")) {
      const vx::json* date = member_of(*pause, "date");
      const vx::json* time = member_of(*pause, "time");
      // A pause needs both parts as text; with one missing it is dropped rather than restored in
      // half.
      if (date && date->is_string() && time && time->is_string())
        state.special = assistant_agent_tools::Special{assistant_agent_tools::Special::Kind::Pause,
                                                       date->get<std::string>(), time->get<std::string>()};
    }
  }
  if (const vx::json* seen = member_of(value, "seen")) {
    const vx::json* kind = member_of(*seen, "kind");
    const std::string word = kind && kind->is_string() ? kind->get<std::string>() : "";
    if (word == "tasks") {
      const vx::json* view = member_of(*seen, "view");
      state.seen = Seen::tasks(integers_of(member_of(*seen, "ids")), integers_of(member_of(*seen, "earlier")),
                               view && view->is_string() ? view->get<std::string>() : "all");
    } else if (word == "goals") {
      state.seen = Seen{Seen::Kind::Goals, {}, {}, "all"};
    } else if (word == "reminders") {
      state.seen = Seen{Seen::Kind::Reminders, {}, {}, "all"};
    }
  }
  state.changed = integers_of(member_of(value, "changed"));
  return state;
}

// Writes what from_value reads back. The keys seen and changed are left out when there is nothing
// in them, and goals and reminders store only their kind, because from_value gives them the view
// "all" again.
vx::json State::to_value() const {
  vx::json value = {{"entries", assistant_agent_tools::entries_json(entries)}, {"special", nullptr}};
  if (special) {
    value["special"] = special->kind == assistant_agent_tools::Special::Kind::DayPlan
                           ? vx::json{{"planDay", true}}
                           : vx::json{{"pause", {{"date", special->date}, {"time", special->time}}}};
  }
  if (seen) {
    switch (seen->kind) {
      case Seen::Kind::Tasks:
        value["seen"] = {{"kind", "tasks"}, {"ids", seen->ids}, {"earlier", seen->earlier}, {"view", seen->view}};
        break;
      case Seen::Kind::Goals: value["seen"] = {{"kind", "goals"}}; break;
      case Seen::Kind::Reminders: value["seen"] = {{"kind", "reminders"}}; break;
    }
  }
  if (!changed.empty()) value["changed"] = changed;
  return value;
}

// Adds entries to the card, all or none. Every check comes before the first entry is moved in, so
// a refusal leaves the state as it was. The entries are compared with those already staged, not
// with each other.
std::variant<Settled, std::string> settle(State& state, std::vector<assistant_agent_tools::Entry> entries) {
  // An empty list is no error: the empty Settled makes finish report that there was nothing to do.
  if (entries.empty()) return Settled{};
  for (const auto& entry : entries) {
    // Entries that name no existing task have no id to compare, so they cannot clash.
    if (!entry.change.names_task()) continue;
    for (const auto& staged : state.entries)
      if (staged.change.names_task() && staged.change.id == entry.change.id)
        return fmt::format("Task {} is already on the card. Put everything for it in one call.", entry.change.id);
  }
  if (state.special)
    return std::string("A day plan or a pause is already waiting on the card, and it cannot be mixed with other "
                       "changes. Say what you did and stop.");
  // Counts the old and new entries together: with 58 staged, 3 more make 61 and none of them is
  // added.
  if (state.entries.size() + entries.size() > kCardMost)
    return fmt::format("One card holds at most {} changes. Do the rest in a later message.", kCardMost);
  const std::size_t staged = entries.size();
  // This empties the caller's entries, which is why id_list_change keeps a copy for finish.
  for (auto& entry : entries) state.entries.push_back(std::move(entry));
  return Settled{staged};
}

// Builds the result after settle. The entries passed in must still hold their ids and titles, so
// they have to be a copy of what settle took. Marking tasks 12 and 14 done gives the receipt
// "staged marked done for 2 tasks (12,14), waiting for the person".
Out finish(const std::vector<assistant_agent_tools::Entry>& entries, const Settled& settled, vx::json value,
           std::string_view verb, std::vector<assistant_jobs::Entity> touched) {
  if (!settled) return Out{0, fmt::format("{}: nothing to do", verb), std::move(touched), std::move(value)};
  std::vector<std::int64_t> ids;
  for (const auto& entry : entries) {
    if (!entry.change.names_task()) continue;
    ids.push_back(entry.change.id);
    touched.push_back({"task", entry.change.id, entry.title, "staged"});
  }
  // The number of entries staged, which can be larger than the number of ids listed, because
  // entries that name no task add no id.
  const std::size_t n = *settled;
  value["staged"] = n;
  value["say"] = kStagedSentence;
  return Out{n,
             fmt::format("staged {} for {} task{} ({}), waiting for the person", verb, n, n == 1 ? "" : "s",
                         ids_text(ids)),
             std::move(touched), std::move(value)};
}


// ---- task rows and find_tasks ----

namespace {

constexpr std::size_t kRowTitleChars = 60;
// Upper limits for a single read. All filtering by day, priority, star and words happens
// afterwards in memory, so tasks beyond these limits are not searched.
constexpr std::uint32_t kOpenRead = 1000;
constexpr std::uint32_t kDoneRead = 300;
constexpr std::int64_t kLimitMost = 25;
constexpr std::size_t kTouchedMost = 6;
constexpr const char* kRowLegend = "[*]id|title|when|status|category|goal|p:priority (*=starred)";
constexpr const char* kSomeWordsNote = "No task has all those words, so these hold some of them.";

enum class Statuses { Open, Done, Any };
enum class Range { All, Today, Overdue, Week };

// The day by which find_tasks filters. For a done task it is the local day it was finished,
// whatever its due date; for others it is the due date, or else the deadline. A done task with no
// readable stamp has no day.
std::optional<std::int64_t> day_of_task(const tasks::Task& task, std::int64_t offset) {
  if (task.status == "done") {
    if (!task.done_at) return std::nullopt;
    const auto minutes = tasks::stamp_minutes(*task.done_at);
    if (!minutes) return std::nullopt;
    return time_zone::wall_day_of_utc(*minutes, offset);
  }
  if (task.due_date) return tasks::day_number(*task.due_date);
  if (task.deadline_date) return tasks::day_number(*task.deadline_date);
  return std::nullopt;
}

std::string search_text(const tasks::Task& t) {
  // The blanks between the parts stop the end of one field from forming a word with the start of
  // the next.
  return utf8::lower(t.title + " " + t.notes + " " + t.category.value_or("") + " " + t.goal.value_or(""));
}

// Counts the words found anywhere in the text, also inside longer ones, so "port" is found in
// "report".
std::size_t matches(const std::string& text, const std::vector<std::string>& words) {
  return std::size_t(std::count_if(words.begin(), words.end(), [&](const std::string& w) { return holds(text, w); }));
}

// Puts dated tasks before undated ones and earlier dates first; YYYY-MM-DD sorts correctly as
// text. Equal dates compare as neither before the other, so a stable sort keeps their previous
// order.
bool dated_before(const tasks::Task& a, const tasks::Task& b) {
  if (a.due_date.has_value() != b.due_date.has_value()) return a.due_date.has_value();
  return a.due_date && *a.due_date != *b.due_date && *a.due_date < *b.due_date;
}

int priority_rank(const std::optional<std::string>& priority) {
  if (priority == "high") return 0;
  if (priority == "medium") return 1;
  if (priority == "low") return 2;
  return 3;
}

// Clearing is on, so a filter given as "none" or null counts as not given instead of being
// searched for.
std::optional<std::string> field_text(const vx::json& args, std::initializer_list<const char*> keys) {
  Field value = field(args, keys, true);
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

}  // namespace

// Needs a due date in the reading. Words that give only a time, a repeat or a deadline are
// refused, and a time given with a date is ignored.
std::variant<std::int64_t, std::string> day_of(const reminders::Ctx& context, std::string_view text) {
  auto read = read_when(context, text);
  if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
  const When& when = std::get<When>(read);
  if (when.date)
    if (auto day = tasks::day_number(*when.date)) return *day;
  return unreadable(utf8::trim_white_space(text));
}

std::string row_text(const tasks::Task& task) {
  std::string title = task.title;
  std::replace(title.begin(), title.end(), '|', '/');
  std::vector<std::string> fields = {(task.starred ? "*" : "") + std::to_string(task.id),
                                     assistant_agent_tools::short_text(title, kRowTitleChars),
                                     when_of(task),
                                     task.status,
                                     task.category.value_or(""),
                                     task.goal.value_or(""),
                                     task.priority ? "p:" + *task.priority : ""};
  while (fields.size() > 4 && fields.back().empty()) fields.pop_back();
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + fields[i];
  return row;
}

// Expects rows to begin at offset already, while total counts all matches. Rows are dropped from
// the end until they fit the budget, but one is always kept, if there is any, so that paging can
// move on. With a total of 30, offset 10 and 8 rows shown, more is 12 and next is "offset 18".
vx::json page(std::size_t budget, std::size_t page_size, const std::vector<std::string>& rows, std::size_t total,
              std::size_t offset, const vx::json& extra) {
  std::size_t shown = std::min(rows.size(), std::max<std::size_t>(page_size, 1));
  auto cost = [&] {
    std::size_t sum = 0;
    // The extra 4 allows for what JSON adds around each row, such as quotes and a comma.
    for (std::size_t i = 0; i < shown; ++i) sum += utf8::length(rows[i]) + 4;
    return sum;
  };
  while (shown >= 2 && cost() > budget) --shown;
  const std::size_t next = offset + shown;
  vx::json value = {{"n", total}, {"cols", kRowLegend},
                    {"rows", std::vector<std::string>(rows.begin(), rows.begin() + std::ptrdiff_t(shown))}};
  if (next < total) {
    value["more"] = total - next;
    value["next"] = fmt::format("offset {}", next);
  }
  if (extra.is_object())
    for (const auto& [key, entry] : extra.items()) value[key] = entry;
  return value;
}

// Reads and checks the filters, loads tasks, narrows them in memory, ranks them by words or date,
// and then cuts a page. Matches are counted before paging, so the total and the remembered ids
// cover all of them.
std::variant<Out, std::string> find_tasks(const ToolCtx& context, const vx::json& args, std::optional<Seen>& seen) {
  using Failed = std::variant<Out, std::string>;
  const std::string today = tasks::date_text(context.ctx.day);
  const std::vector<std::string> words = assistant_tools::tokens(field_text(args, {"text", "query", "search", "title"}).value_or(""));

  Statuses statuses = Statuses::Open;
  if (auto status = field_text(args, {"status", "state"})) {
    const std::string word = utf8::lower(*status);
    if (word == "open" || word == "todo" || word == "active" || word == "pending" || word == "not_done") statuses = Statuses::Open;
    else if (word == "done" || word == "finished" || word == "complete" || word == "completed") statuses = Statuses::Done;
    else if (word == "any" || word == "all" || word == "both") statuses = Statuses::Any;
    else return Failed(std::in_place_index<1>, "status must be open, done or any.");
  }
  std::optional<std::int64_t> category, goal;
  std::optional<std::string> priority;
  // The lookups of a category or goal by name report failure by throwing; here it becomes a
  // refusal, so a misspelt name does not quietly turn into a search without that filter.
  try {
    if (auto name = field_text(args, {"category", "cat"})) {
      assistant_agent_tools::ToolEnv env{context.db, context.ctx};
      category = assistant_agent_tools::category_named(env, *name);
    }
    if (auto name = field_text(args, {"goal"})) goal = assistant_agent_tools::goal_named(context.db, context.ctx.day, *name);
  } catch (const vx::Failure& failure) {
    return Failed(std::in_place_index<1>, failure.what());
  }
  if (auto word = field_text(args, {"priority"})) {
    priority = norm_priority(*word);
    if (!priority) return Failed(std::in_place_index<1>, "priority must be high, medium or low.");
  }
  std::optional<std::int64_t> from, to;
  std::optional<std::string> refusal;
  auto read_day = [&](std::optional<std::string> text, std::optional<std::int64_t>& bound) {
    // The first bound that does not read sets the refusal, and the second is then skipped.
    if (!text || refusal) return;
    auto day = day_of(context.ctx, *text);
    if (auto* sentence = std::get_if<std::string>(&day)) refusal = *sentence;
    else bound = std::get<std::int64_t>(day);
  };
  read_day(field_text(args, {"from", "since", "after"}), from);
  read_day(field_text(args, {"to", "until", "before"}), to);
  if (refusal) return Failed(std::in_place_index<1>, *refusal);
  Range range = Range::All;
  if (auto text = field_text(args, {"range", "period"})) {
    std::string word = utf8::lower(*text);
    std::replace(word.begin(), word.end(), ' ', '_');
    if (word == "all" || word == "any") range = Range::All;
    else if (word == "today") range = Range::Today;
    else if (word == "overdue" || word == "late" || word == "past") range = Range::Overdue;
    else if (word == "week" || word == "this_week") range = Range::Week;
    else return Failed(std::in_place_index<1>, "range must be today, overdue, week or all.");
  }
  const bool starred = truthy(args, "starred") || truthy(args, "important");
  std::string sort_word;
  if (auto text = field_text(args, {"sort", "order"})) sort_word = utf8::lower(*text);
  // The prefix accepts both "important" and "importance". Any other sort word leaves the usual
  // order.
  const bool by_importance = utf8::length(sort_word) >= 6 && sort_word.starts_with("import");
  std::size_t page_size = std::max<std::size_t>(context.page, 1);
  // The limit can only shrink the page: with a page of 10, a limit of 25 still gives 10, and a
  // limit of 0 gives 1. One that does not read as a number is ignored.
  if (const vx::json* limit = first_present(args, {"limit"}))
    if (auto n = as_id(*limit)) page_size = std::min<std::size_t>(page_size, std::size_t(std::clamp<std::int64_t>(*n, 1, kLimitMost)));
  std::size_t offset = 0;
  if (const vx::json* at = first_present(args, {"offset"}))
    if (auto n = as_id(*at)) offset = std::size_t(std::max<std::int64_t>(*n, 0));

  std::vector<tasks::Task> found;
  try {
    tasks::ListFilter filter;
    filter.category_id = category;
    filter.goal_id = goal;
    if (statuses != Statuses::Done) {
      filter.view = "all";
      filter.limit = kOpenRead;
      tasks::TaskList open = tasks::list_tasks(context.db, filter, today);
      // The list comes back in two parts, and the earlier one must be included or those tasks
      // would be missing from the search. Reminders and tasks with a parent are left out.
      for (auto* list : {&open.rows, &open.earlier})
        for (auto& task : *list)
          if (task.kind != "reminder" && !task.parent_id) found.push_back(std::move(task));
    }
    if (statuses != Statuses::Open) {
      // The same filter object is used again, so the category and goal still apply to the done
      // tasks.
      filter.view = "done";
      filter.limit = kDoneRead;
      for (auto& task : tasks::list_tasks(context.db, filter, today).rows)
        if (!task.parent_id) found.push_back(std::move(task));
    }
  } catch (const vx::Failure& failure) {
    return Failed(std::in_place_index<1>, failure.what());
  }
  // unique removes only neighbours, so equal ids must be brought together first. The id order also
  // serves as the last tie-break of the stable sorts by date that follow.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  found.erase(std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.id == b.id; }), found.end());

  const std::int64_t day = context.ctx.day, offset_min = context.ctx.offset_min;
  // floor_mod gives the place of today in its week, 0 to 6, and the week ends 6 minus that many
  // days ahead. If day 0 is Thursday 1 January 1970, place 0 is a Monday and the week ends on
  // Sunday. The week range starts today, not at the beginning of the week.
  const std::int64_t week_end = day + 6 - vx::floor_mod(day + 3, 7);
  std::erase_if(found, [&](const tasks::Task& t) {
    if (priority && t.priority != priority) return true;
    if (category && t.category_id != category) return true;
    if (goal && t.goal_id != goal) return true;
    const auto task_day = day_of_task(t, offset_min);
    // Both bounds are inclusive. As soon as one is set, a task without a day is dropped, since it
    // cannot be placed inside the span.
    if ((from || to) && (!task_day || (from && *task_day < *from) || (to && *task_day > *to))) return true;
    if (range != Range::All) {
      if (!task_day) return true;
      if (range == Range::Today && *task_day != day) return true;
      // A done task is never overdue, even though its finishing day lies in the past.
      if (range == Range::Overdue && (t.status == "done" || *task_day >= day)) return true;
      if (range == Range::Week && (*task_day < day || *task_day > week_end)) return true;
    }
    return starred && !t.starred;
  });

  bool some_words = false;
  if (!words.empty()) {
    std::vector<std::pair<std::size_t, tasks::Task>> counted;
    // The count is worked out before emplace_back takes over the task, because std::move itself
    // moves nothing.
    for (auto& task : found) counted.emplace_back(matches(search_text(task), words), std::move(task));
    // If at least one task holds all the words, only such tasks are kept. With two or more words
    // and no full match, tasks holding some of them are returned along with a note. A single word
    // that matches nothing gives an empty result.
    const bool any_whole = std::any_of(counted.begin(), counted.end(), [&](auto& c) { return c.first == words.size(); });
    found.clear();
    if (any_whole || words.size() < 2) {
      for (auto& [n, task] : counted)
        if (n == words.size()) found.push_back(std::move(task));
      std::stable_sort(found.begin(), found.end(), dated_before);
    } else {
      some_words = true;
      std::erase_if(counted, [](auto& c) { return c.first == 0; });
      // More matched words come first. On a tie, tasks without a due date go ahead of dated ones,
      // the other way round from dated_before, and dated ones follow by date.
      std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        const auto& x = a.second;
        const auto& y = b.second;
        if (x.due_date.has_value() != y.due_date.has_value()) return !x.due_date.has_value();
        return x.due_date && *x.due_date < *y.due_date;
      });
      for (auto& c : counted) found.push_back(std::move(c.second));
    }
  } else {
    std::stable_sort(found.begin(), found.end(), dated_before);
  }
  // Replaces the order above, including the one by matched words: starred first, then priority,
  // then date, then id. The date used here is the deadline when there is one, and only otherwise
  // the due date.
  if (by_importance)
    std::stable_sort(found.begin(), found.end(), [](const tasks::Task& a, const tasks::Task& b) {
      if (a.starred != b.starred) return a.starred;
      if (priority_rank(a.priority) != priority_rank(b.priority)) return priority_rank(a.priority) < priority_rank(b.priority);
      const auto& da = a.deadline_date ? a.deadline_date : a.due_date;
      const auto& db = b.deadline_date ? b.deadline_date : b.due_date;
      if (da.has_value() != db.has_value()) return da.has_value();
      if (da && *da != *db) return *da < *db;
      return a.id < b.id;
    });

  if (!found.empty()) {
    std::vector<std::int64_t> ids;
    for (const auto& t : found) ids.push_back(t.id);
    const char* view = range == Range::Today     ? "today"
                       : range == Range::Overdue ? "overdue"
                       : range == Range::Week    ? "week"
                       : statuses == Statuses::Done ? "done"
                                                    : "all";
    // Stores all matches in their final order, not just the page. When nothing is found the
    // earlier list is kept.
    seen = Seen::tasks(std::move(ids), {}, view);
  }
  std::vector<std::string> rows;
  std::vector<const tasks::Task*> shown_tasks;
  // The pointers kept here lead into found, which must not change until the receipt and the
  // touched list are built.
  for (std::size_t i = offset; i < found.size() && rows.size() < page_size; ++i) {
    const tasks::Task& t = found[i];
    std::string row = row_text(t);
    // A done task shows when it was finished instead of when it was due. The row is split at its
    // bars and the third column replaced; this holds because row_text has already taken bars out
    // of the title.
    if (t.status == "done") {
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (std::size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(row.substr(start, bar - start));
      fields.push_back(row.substr(start));
      const auto done_day = day_of_task(t, offset_min);
      fields[2] = done_day ? "done " + tasks::date_text(*done_day) : "";
      row.clear();
      for (std::size_t f = 0; f < fields.size(); ++f) row += (f ? "|" : "") + fields[f];
    }
    rows.push_back(std::move(row));
    shown_tasks.push_back(&t);
  }
  vx::json value = page(context.budget, page_size, rows, found.size(), offset,
                        some_words ? vx::json{{"note", kSomeWordsNote}} : vx::json::object());
  // page may drop rows to meet the budget, so the number is taken from its result. The receipt and
  // the touched list then name only tasks that really appear in it.
  const std::size_t shown = value["rows"].size();
  Out out;
  out.rows = shown;
  out.value = std::move(value);
  if (found.empty()) {
    out.receipt = "found no task";
  } else {
    std::vector<std::int64_t> shown_ids;
    for (std::size_t i = 0; i < shown; ++i) shown_ids.push_back(shown_tasks[i]->id);
    out.receipt = fmt::format("found {} task{} (ids {})", found.size(), found.size() == 1 ? "" : "s", ids_text(shown_ids));
  }
  // A longer list records no touched tasks at all, rather than the first few.
  if (shown <= kTouchedMost)
    for (std::size_t i = 0; i < shown; ++i) out.touched.push_back({"task", shown_tasks[i]->id, shown_tasks[i]->title, "found"});
  return out;
}

}  // namespace assistant_tools2

// ---- the dispatcher ----

namespace assistant_tools2 {

namespace {

// The order in which lists are shortened: trimmed works through rows before it looks at tasks, and
// so on.
constexpr const char* kTrimmedLists[] = {"rows", "tasks", "made", "free", "steps"};
constexpr std::size_t kRefusalsShown = 4;
constexpr const char* kUntilMissing = "until is missing. Give the moment, like 2026-10-19 09:00.";
constexpr const char* kDayStart = "09:00";

// Measures the compact JSON in characters. Broken UTF-8 is replaced while writing, since the
// default would throw in the middle of trimming a result.
std::size_t text_length(const vx::json& value) {
  return utf8::length(value.dump(-1, ' ', false, vx::json::error_handler_t::replace));
}

// Lets a tool work on a copy, so a refusal or an exception leaves the real state untouched.
assistant_agent_tools::Staged copy_of(const State& state) { return {state.entries, state.special}; }

// Runs the tool once per id, so one refused id does not stop the rest: with 12 accepted and 99
// refused, 12 is staged and 99 is reported under failed. If every id is refused the answer is a
// refusal made of up to four of the sentences.
Answer id_list_change(const ToolCtx& context, State& state, const std::string& tool, const vx::json& args,
                      std::string_view verb) {
  auto read = ids_of(args, {"ids", "id", "task_ids"});
  if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
  std::optional<std::string> note;
  if (tool == "complete_tasks")
    if (auto text = field(args, {"note", "notes"}, false); std::holds_alternative<std::string>(text))
      note = std::get<std::string>(text);
  std::vector<assistant_agent_tools::Entry> made;
  vx::json failed = vx::json::array();
  std::string refusals;
  for (const std::int64_t id : std::get<std::vector<std::int64_t>>(read)) {
    vx::json one = {{"ids", {id}}};
    if (note) one["note"] = *note;
    auto entries = v1_entries(context, tool, one);
    if (auto* refusal = std::get_if<std::string>(&entries)) {
      // The limit applies only to the joined sentence; the failed list holds every refused id.
      if (failed.size() < kRefusalsShown) refusals += (refusals.empty() ? "" : " ") + *refusal;
      failed.push_back({{"id", id}, {"error", *refusal}});
      continue;
    }
    for (auto& entry : std::get<std::vector<assistant_agent_tools::Entry>>(entries)) made.push_back(std::move(entry));
  }
  if (made.empty()) return refusals;
  // settle moves the entries into the state, while finish still needs their ids and titles.
  const std::vector<assistant_agent_tools::Entry> staged = made;
  auto settled = settle(state, std::move(made));
  if (auto* refusal = std::get_if<std::string>(&settled)) return *refusal;
  vx::json value = {{"ok", true}, {"n", staged.size()}};
  if (!failed.empty()) value["failed"] = std::move(failed);
  return finish(staged, std::get<Settled>(settled), std::move(value), verb, {});
}

vx::json member_or_null(const vx::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? vx::json(nullptr) : *found;
}

Answer plan_day(const ToolCtx& context, State& state) {
  assistant_agent_tools::Staged copy = copy_of(state);
  const assistant_agent_tools::ToolEnv env{context.db, context.ctx, context.budget};
  auto result = assistant_agent_tools::run(env, copy, "plan_day", vx::json::object());
  if (auto* refusal = std::get_if<std::string>(&result)) return *refusal;
  // Only the special part is copied back, so entries already on the card stay as they are.
  state.special = copy.special;
  const vx::json& told = std::get<vx::json>(result);
  vx::json picks = member_or_null(told, "picks");
  // Counted before picks is moved into the value below.
  const std::size_t n = picks.is_array() ? picks.size() : 0;
  vx::json value = {{"ok", true},
                    {"staged", 1},
                    {"picks", std::move(picks)},
                    {"moveToTomorrow", member_or_null(told, "moveToTomorrow")},
                    {"say", kStagedSentence}};
  return Out{n, fmt::format("staged a day plan with {} picks, waiting for the person", n), {}, std::move(value)};
}

// A date followed by a blank goes to the pause as written; anything else is read as when-words, at 09:00 unless
// they name a time.
std::variant<std::string, std::string> moment_of(const reminders::Ctx& context, const std::string& text) {
  if (const auto blank = text.find(' '); blank != std::string::npos && tasks::day_number(text.substr(0, blank)))
    return std::variant<std::string, std::string>(std::in_place_index<0>, text);
  auto read = read_when(context, text);
  if (auto* refusal = std::get_if<std::string>(&read))
    return std::variant<std::string, std::string>(std::in_place_index<1>, *refusal);
  // Words that name a time but no date fall on today.
  const When& when = std::get<When>(read);
  return std::variant<std::string, std::string>(
      std::in_place_index<0>, when.date.value_or(tasks::date_text(context.day)) + " " + when.time.value_or(kDayStart));
}

Answer pause_followups(const ToolCtx& context, State& state, const vx::json& args) {
  const Field until = field(args, {"until", "when", "date"}, false);
  const auto* text = std::get_if<std::string>(&until);
  if (!text) return std::string(kUntilMissing);
  auto moment = moment_of(context.ctx, *text);
  // Both alternatives are strings, so the refusal is recognised by its position.
  if (moment.index() == 1) return std::get<1>(moment);
  assistant_agent_tools::Staged copy = copy_of(state);
  const assistant_agent_tools::ToolEnv env{context.db, context.ctx, context.budget};
  auto result = assistant_agent_tools::run(env, copy, "pause_followups", {{"until", std::get<0>(moment)}});
  if (auto* refusal = std::get_if<std::string>(&result)) return *refusal;
  state.special = copy.special;
  return Out{1, "staged a pause of follow-ups, waiting for the person", {},
             {{"ok", true}, {"staged", 1}, {"say", kStagedSentence}}};
}

// Any text containing "last" or "previous" asks for last week and any other text for this one.
// With no text the key is not sent, and the choice is left to the called function.
Answer week_report(const ToolCtx& context, const vx::json& args) {
  vx::json asked = vx::json::object();
  if (auto week = field(args, {"week"}, true); auto* text = std::get_if<std::string>(&week)) {
    const std::string word = utf8::lower(*text);
    asked["week"] = word.find("last") != std::string::npos || word.find("previous") != std::string::npos ? "last" : "this";
  }
  try {
    const assistant_agent_tools::ToolEnv env{context.db, context.ctx, context.budget};
    vx::json value = assistant_agent_tools::week_report(env, assistant_agent_tools::Args::of(asked));
    return Out{1, "read the week's numbers", {}, std::move(value)};
  } catch (const vx::Failure& refusal) {
    return std::string(refusal.what());
  }
}

// Names are compared exactly, including case. The sentence for an unknown name offers the short
// list, without plan and query, although query has a branch here.
Answer dispatch(const ToolCtx& context, State& state, const std::string& name, const vx::json& args) {
  if (name == "overview") return overview(context, state.seen);
  if (name == "find_tasks") return find_tasks(context, args, state.seen);
  if (name == "get_tasks") return get_tasks(context, args, state.seen);
  if (name == "create_tasks") return create_tasks(context, state, args);
  if (name == "update_tasks") return update_tasks(context, state, args);
  if (name == "reminders") return reminders(context, state, args);
  if (name == "goals") return goals(context, state, args);
  if (name == "free_time") return free_time(context, args);
  if (name == "parse_when") return parse_when_tool(context, args);
  if (name == "task_history") return task_history(context, args);
  if (name == "complete_tasks") return id_list_change(context, state, name, args, "marked done");
  if (name == "reopen_tasks") return id_list_change(context, state, name, args, "opened again");
  if (name == "remove_tasks") return id_list_change(context, state, name, args, "removing");
  if (name == "plan_day") return plan_day(context, state);
  if (name == "pause_followups") return pause_followups(context, state, args);
  if (name == "week_report") return week_report(context, args);
  if (name == "query") return query_tool(context, args);
  return unknown_tool(name, false);
}

}  // namespace

std::variant<std::vector<assistant_agent_tools::Entry>, std::string> v1_entries(const ToolCtx& context,
                                                                                 const std::string& tool,
                                                                                 const vx::json& args) {
  // Starts from an empty card, so the entries returned are exactly those this call made. Clashes
  // with what is already staged are therefore not seen here and are left to settle.
  assistant_agent_tools::Staged fresh;
  const assistant_agent_tools::ToolEnv env{context.db, context.ctx, context.budget};
  auto result = assistant_agent_tools::run(env, fresh, tool, args);
  if (auto* refusal = std::get_if<std::string>(&result)) return *refusal;
  // The entries are a member, not the whole local variable, so without std::move they would be
  // copied.
  return std::move(fresh.entries);
}

// Shortens the known lists from the end until the result fits the budget, and adds each dropped
// element to more. One element is left in every list, so a result can still exceed the budget. The
// receipt is cut in any case.
Out trimmed(Out out, std::size_t budget) {
  if (out.value.is_object()) {
    for (const char* key : kTrimmedLists) {
      auto list = out.value.find(key);
      if (list == out.value.end() || !list->is_array()) continue;
      while (list->size() >= 2 && text_length(out.value) > budget) {
        list->erase(list->size() - 1);
        const vx::json more = member_or_null(out.value, "more");
        // Anything but a number of zero or more is treated as no count, and counting starts at 1.
        const bool counted = more.is_number_unsigned() || (more.is_number_integer() && more.get<std::int64_t>() >= 0);
        out.value["more"] = counted ? more.get<std::uint64_t>() + 1 : std::uint64_t{1};
        // Writing more can add a member to the object that holds the list, so the list is looked
        // up again instead of relying on the old iterator.
        list = out.value.find(key);
      }
    }
  }
  out.receipt = assistant_agent_tools::short_text(out.receipt, kReceiptMost);
  return out;
}

// A call with null arguments is treated as one with none, so tools that need nothing still work;
// any other non-object is refused before a handler sees it. Only results are trimmed, and refusals
// pass through unchanged.
Answer run(const ToolCtx& context, State& state, const std::string& name, const vx::json& args) {
  const vx::json given = args.is_null() ? vx::json::object() : args;
  if (!given.is_object()) return std::string(kNotAnObject);
  Answer answer = dispatch(context, state, name, given);
  if (auto* out = std::get_if<Out>(&answer)) return trimmed(std::move(*out), context.budget);
  return answer;
}

}  // namespace assistant_tools2
