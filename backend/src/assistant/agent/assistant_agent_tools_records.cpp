// Staged change records as JSON: every key always written (null for an absent value), and lists read whole or not
// at all, so a card or a runtime job never acts on part of what was staged.
#include "assistant/agent/assistant_agent_tools.hpp"
#include "common/failure.hpp"

namespace assistant_agent_tools {
namespace {

using Kind = Change::Kind;

// Converts staged changes and their cards to JSON and back. Writing and reading are mirror images:
// a switch on the kind decides which keys are written, and the reader's switch asks for the same
// ones, so a key added on one side needs its partner on the other. The kind names sit in a single
// table searched in both directions. Reading goes from the list to the entry to the change to its
// tasks, and a fault at any depth throws out of the whole call.
struct KindName {
  Kind kind;
  std::string_view name;
};
// A new kind needs a row here: without one kind_name returns an empty string, and change_from_json
// refuses that text as an unknown kind.
constexpr KindName kKinds[] = {{Kind::CreateTask, "createTask"},   {Kind::UpdateTask, "updateTask"},
                               {Kind::CompleteTask, "completeTask"}, {Kind::ReopenTask, "reopenTask"},
                               {Kind::RemoveTask, "removeTask"},   {Kind::CreateGoal, "createGoal"},
                               {Kind::AddToGoal, "addToGoal"}};

// Being noreturn lets the readers below end on this call without a return value after it.
[[noreturn]] void unreadable(const std::string& why) { throw vx::Failure("The staged change does not read: " + why); }

vx::json null_or(const std::optional<std::string>& value) { return value ? vx::json(*value) : vx::json(nullptr); }

// Only a missing key is refused; a null passes and is left to the caller's type check. The
// reference points into object, which has to outlive it.
const vx::json& required(const vx::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) unreadable(std::string(key) + " is missing");
  return *found;
}

std::int64_t id_of(const vx::json& object, const char* key) {
  const vx::json& value = required(object, key);
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
    return std::int64_t(value.get<std::uint64_t>());
  unreadable(std::string(key) + " is not an integer");
}

std::string text_of(const vx::json& object, const char* key) {
  const vx::json& value = required(object, key);
  if (!value.is_string()) unreadable(std::string(key) + " is not text");
  return value.get<std::string>();
}

// A missing key and a null both read as none, which matches the null that null_or writes for an
// absent value. Any other type is refused.
std::optional<std::string> optional_text(const vx::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) unreadable(std::string(key) + " is not text");
  return found->get<std::string>();
}

// Whatever new_task_from_json throws is turned into the one kind of failure this reader reports,
// with the original reason kept in the sentence.
tasks::NewTask task_of(const vx::json& value) {
  if (!value.is_object()) unreadable("a task is not an object");
  try {
    return tasks::new_task_from_json(value);
  } catch (const std::exception& e) {
    unreadable(e.what());
  }
}

Change change_from_json(const vx::json& value) {
  if (!value.is_object()) unreadable("the change is not an object");
  const std::string kind = text_of(value, "kind");
  Change change;
  // The kind field alone cannot show whether a name matched, so the flag records it before the
  // switch relies on the kind.
  bool known = false;
  for (const auto& [k, name] : kKinds)
    if (name == kind) change.kind = k, known = true;
  if (!known) unreadable("unknown kind");
  // Only the fields that belong to the kind are read; the others keep the values a fresh Change
  // starts with, and extra keys are ignored.
  switch (change.kind) {
    case Kind::CreateTask:
      change.task = task_of(required(value, "task"));
      break;
    case Kind::UpdateTask:
      change.id = id_of(value, "id");
      change.patch = required(value, "patch");
      change.status = optional_text(value, "status");
      break;
    case Kind::CompleteTask:
      change.id = id_of(value, "id");
      // The note must be there as text. An empty string means no note; null is refused, unlike the
      // status of an update.
      change.note = text_of(value, "note");
      break;
    case Kind::ReopenTask:
    case Kind::RemoveTask:
      change.id = id_of(value, "id");
      break;
    case Kind::CreateGoal: {
      change.name = text_of(value, "name");
      change.finish_by = optional_text(value, "finish_by");
      const vx::json& list = required(value, "tasks");
      if (!list.is_array()) unreadable("tasks is not a list");
      // One task that does not read throws here, so a goal is not restored with only some of its
      // tasks.
      for (const auto& task : list) change.tasks.push_back(task_of(task));
      break;
    }
    case Kind::AddToGoal:
      change.goal_id = id_of(value, "goal_id");
      change.id = id_of(value, "id");
      break;
  }
  return change;
}

Entry entry_from_json(const vx::json& value) {
  if (!value.is_object()) unreadable("the entry is not an object");
  Entry entry;
  entry.change = change_from_json(required(value, "change"));
  const vx::json& included = required(value, "included");
  if (!included.is_boolean()) unreadable("included is not a boolean");
  entry.included = included.get<bool>();
  entry.title = text_of(value, "title");
  const vx::json& lines = required(value, "lines");
  if (!lines.is_array()) unreadable("lines is not a list");
  entry.lines.assign(lines.begin(), lines.end());
  entry.note = optional_text(value, "note");
  entry.what = text_of(value, "what");
  entry.warn = optional_text(value, "warn");
  return entry;
}

}  // namespace

// True for the kinds that act on a task already in the store, including adding one to a goal. The
// two create kinds carry no task id.
bool Change::names_task() const { return kind != Kind::CreateTask && kind != Kind::CreateGoal; }

std::string_view kind_name(Change::Kind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return "";
}

// For a create goal change the tasks are always written as a list, empty if there are none,
// because the reader insists on an array.
vx::json to_json(const Change& change) {
  vx::json out = {{"kind", kind_name(change.kind)}};
  switch (change.kind) {
    case Kind::CreateTask:
      out["task"] = vx::json(tasks::new_task_to_json(change.task));
      break;
    case Kind::UpdateTask:
      out["id"] = change.id;
      out["patch"] = change.patch;
      out["status"] = null_or(change.status);
      break;
    case Kind::CompleteTask:
      out["id"] = change.id;
      out["note"] = change.note;
      break;
    case Kind::ReopenTask:
    case Kind::RemoveTask:
      out["id"] = change.id;
      break;
    case Kind::CreateGoal: {
      out["name"] = change.name;
      out["finish_by"] = null_or(change.finish_by);
      vx::json list = vx::json::array();
      for (const auto& task : change.tasks) list.push_back(vx::json(tasks::new_task_to_json(task)));
      out["tasks"] = std::move(list);
      break;
    }
    case Kind::AddToGoal:
      out["goal_id"] = change.goal_id;
      out["id"] = change.id;
      break;
  }
  return out;
}

vx::json to_json(const Entry& entry) {
  return {{"change", to_json(entry.change)}, {"included", entry.included},  {"title", entry.title},
          {"lines", vx::json(entry.lines)},  {"note", null_or(entry.note)}, {"what", entry.what},
          {"warn", null_or(entry.warn)}};
}

// Starts from an explicit array so that no entries gives [] and not null, which entries_from_json
// would refuse. The order of the entries is kept.
vx::json entries_json(const std::vector<Entry>& entries) {
  vx::json list = vx::json::array();
  for (const auto& entry : entries) list.push_back(to_json(entry));
  return list;
}

// The entries collect in a local list that is returned only at the end, so an exception from any
// element leaves the caller with none of them.
std::vector<Entry> entries_from_json(const vx::json& value) {
  if (!value.is_array()) unreadable("the entries are not a list");
  std::vector<Entry> entries;
  for (const auto& element : value) entries.push_back(entry_from_json(element));
  return entries;
}

}  // namespace assistant_agent_tools
