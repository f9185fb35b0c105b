/*
 * Converts the Draft and its parts between memory and the stored JSON, and builds the question
 * record shown to the person. Writing puts out every key in a fixed order, with null for an absent
 * value. Reading starts from a default record and overwrites what it finds, and a value of the
 * wrong type throws from deep inside. read_draft and read_draft_text are the outer edge where that
 * error turns into no Draft. The key names in the writer and the reader have to stay the same.
 */
#include <limits>

#include "assistant/drafts/assistant_resolver.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"

namespace assistant_resolver {

namespace {

vx::ordered_json texts_json(const std::vector<std::string>& list) {
  // Starting from an explicit array makes an empty list come out as [] and not as null, which
  // texts_of would refuse.
  vx::ordered_json out = vx::ordered_json::array();
  for (const auto& item : list) out.push_back(item);
  return out;
}

// The item type picks the to_json overload, so this one template serves steps, choices and chips.
template <typename T>
vx::ordered_json records_json(const std::vector<T>& list) {
  vx::ordered_json out = vx::ordered_json::array();
  for (const auto& item : list) out.push_back(to_json(item));
  return out;
}

std::vector<std::string> texts_of(const vx::json& value) {
  // A null is refused too: an empty list has to be written as [].
  if (!value.is_array()) throw json_read::Error(json_read::invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : value) out.push_back(json_read::text(item));
  return out;
}

// The element type is whatever read_one returns. An error from a single item leaves the loop, so
// no partial list is ever returned.
template <typename Reader>
auto records_of(const vx::json& value, Reader read_one) {
  if (!value.is_array()) throw json_read::Error(json_read::invalid_type(value, "a sequence"));
  std::vector<decltype(read_one(value))> out;
  for (const auto& item : value) out.push_back(read_one(item));
  return out;
}

std::uint32_t tries_of(const vx::json& value) {
  const std::int64_t n = json_read::integer(value);
  // Checked in 64 bits before narrowing. Without this, -1 would turn into 4294967295 and
  // 4294967296 into 0.
  if (n < 0 || n > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
    throw json_read::Error(json_read::invalid_value(value, "u32"));
  return static_cast<std::uint32_t>(n);
}

}  // namespace

std::string_view job_name(std::uint8_t position) {
  // The bound keeps kNoTool and other positions beyond the tools from indexing outside the list.
  return position < assistant_tools::kToolCount ? assistant_tools::name(assistant_tools::all_tools()[position])
                                                : std::string_view();
}

std::uint8_t Draft::tool_position() const {
  const auto found = assistant_tools::from_name(tool);
  // The position is the tool's enum value, while job_name uses a position as an index into
  // all_tools(). The two agree only as long as that list follows the enum order.
  return found ? static_cast<std::uint8_t>(*found) : kNoTool;
}

// Compares names exactly. It takes the list as an argument, so it needs no Draft; answer uses it
// to avoid listing a slot twice.
bool Draft::was_asked(const std::vector<std::string>& asked, std::string_view slot) {
  for (const auto& name : asked)
    if (name == slot) return true;
  return false;
}

// Step keys are written even when empty. step_from_json looks them up by the same names, so a
// rename must be made in both.
vx::ordered_json to_json(const Step& step) {
  vx::ordered_json out = vx::ordered_json::object();
  out["title"] = step.title;
  out["dueDate"] = vx::or_null(step.due_date);
  out["dueTime"] = vx::or_null(step.due_time);
  out["suggested"] = step.suggested;
  out["included"] = step.included;
  out["taskId"] = vx::or_null(step.task_id);
  return out;
}

vx::ordered_json to_json(const Choice& choice) {
  return vx::ordered_json{{"id", choice.id}, {"label", choice.label}};
}

vx::ordered_json to_json(const Chip& chip) { return vx::ordered_json{{"id", chip.id}, {"label", chip.label}}; }

// A new Draft field needs a line here and one in draft_from_json. If only one side has it, the
// value is silently lost between turns, because a key that is not found leaves the default in
// place.
vx::ordered_json to_json(const Draft& d) {
  vx::ordered_json out = vx::ordered_json::object();
  out["tool"] = d.tool;
  out["userMessageId"] = d.user_message_id;
  out["questionId"] = vx::or_null(d.question_id);
  out["field"] = vx::or_null(d.field);
  out["tries"] = d.tries;
  out["asked"] = texts_json(d.asked);
  out["createdAt"] = d.created_at;
  out["title"] = vx::or_null(d.title);
  out["dueDate"] = vx::or_null(d.due_date);
  out["dueTime"] = vx::or_null(d.due_time);
  out["startHalf"] = d.start_half;
  out["startDates"] = texts_json(d.start_dates);
  out["length"] = vx::or_null(d.length);
  out["deadlineDate"] = vx::or_null(d.deadline_date);
  out["deadlineTime"] = vx::or_null(d.deadline_time);
  out["deadlineHalf"] = d.deadline_half;
  out["deadlineDates"] = texts_json(d.deadline_dates);
  out["reminder"] = vx::or_null(d.reminder);
  // The null is wrapped in ordered_json so that both branches of the conditional have one type.
  out["repeat"] = d.repeat ? tasks::repeat_to_json(*d.repeat) : vx::ordered_json(nullptr);
  out["categoryId"] = vx::or_null(d.category_id);
  out["categorySaid"] = vx::or_null(d.category_said);
  out["goalId"] = vx::or_null(d.goal_id);
  out["goalSaid"] = vx::or_null(d.goal_said);
  out["choices"] = records_json(d.choices);
  out["choicesFor"] = d.choices_for;
  out["priority"] = vx::or_null(d.priority);
  out["status"] = vx::or_null(d.status);
  out["notes"] = vx::or_null(d.notes);
  out["note"] = vx::or_null(d.note);
  out["cutOff"] = d.cut_off;
  out["warnings"] = texts_json(d.warnings);
  out["targetWords"] = vx::or_null(d.target_words);
  out["targetId"] = vx::or_null(d.target_id);
  out["whenSaid"] = d.when_said;
  out["finishBy"] = vx::or_null(d.finish_by);
  out["steps"] = records_json(d.steps);
  out["logTime"] = vx::or_null(d.log_time);
  out["ladder"] = assistant_pushback::to_json(d.ladder);
  out["resume"] = d.resume;
  out["stop"] = vx::or_null(d.stop);
  return out;
}

Step step_from_json(const vx::json& value) {
  const json_read::Fields f(value, "Step", 6);
  // Missing keys keep the defaults, so a step without "included" is read as not ticked.
  Step out;
  if (auto* v = f.find(0, "title")) out.title = json_read::text(*v);
  if (auto* v = f.find(1, "dueDate")) out.due_date = json_read::opt_text(*v);
  if (auto* v = f.find(2, "dueTime")) out.due_time = json_read::opt_text(*v);
  if (auto* v = f.find(3, "suggested")) out.suggested = json_read::boolean(*v);
  if (auto* v = f.find(4, "included")) out.included = json_read::boolean(*v);
  if (auto* v = f.find(5, "taskId")) out.task_id = json_read::opt_integer(*v);
  return out;
}

Choice choice_from_json(const vx::json& value) {
  const json_read::Fields f(value, "Choice", 2);
  Choice out;
  if (auto* v = f.find(0, "id")) out.id = json_read::integer(*v);
  if (auto* v = f.find(1, "label")) out.label = json_read::text(*v);
  return out;
}

Draft draft_from_json(const vx::json& value) {
  // Refuses arrays, null and plain values up front, so the lookups below work on an object.
  if (!value.is_object()) throw json_read::Error(json_read::invalid_type(value, "struct Draft"));
  const json_read::Fields f(value, "Draft", 40);
  // The helpers below write straight into this record by reference. If one of them throws, the
  // half-filled record is discarded with it.
  Draft d;
  auto text = [&](const char* key, std::string& into) {
    if (auto* v = f.find(0, key)) into = json_read::text(*v);
  };
  auto opt_text = [&](const char* key, std::optional<std::string>& into) {
    if (auto* v = f.find(0, key)) into = json_read::opt_text(*v);
  };
  auto opt_id = [&](const char* key, std::optional<std::int64_t>& into) {
    if (auto* v = f.find(0, key)) into = json_read::opt_integer(*v);
  };
  auto flag = [&](const char* key, bool& into) {
    if (auto* v = f.find(0, key)) into = json_read::boolean(*v);
  };
  auto texts = [&](const char* key, std::vector<std::string>& into) {
    if (auto* v = f.find(0, key)) into = texts_of(*v);
  };
  text("tool", d.tool);
  if (auto* v = f.find(0, "userMessageId")) d.user_message_id = json_read::integer(*v);
  opt_id("questionId", d.question_id);
  opt_text("field", d.field);
  if (auto* v = f.find(0, "tries")) d.tries = tries_of(*v);
  texts("asked", d.asked);
  text("createdAt", d.created_at);
  opt_text("title", d.title);
  opt_text("dueDate", d.due_date);
  opt_text("dueTime", d.due_time);
  flag("startHalf", d.start_half);
  texts("startDates", d.start_dates);
  // Uses the helper for optional integers although it is no id. The number is taken as stored,
  // with no range check here.
  opt_id("length", d.length);
  opt_text("deadlineDate", d.deadline_date);
  opt_text("deadlineTime", d.deadline_time);
  flag("deadlineHalf", d.deadline_half);
  texts("deadlineDates", d.deadline_dates);
  opt_text("reminder", d.reminder);
  // Null means no repeat and is filtered out first, so repeat_from_json is called for a real value
  // only.
  if (auto* v = f.find(0, "repeat"); v && !v->is_null()) d.repeat = tasks::repeat_from_json(*v);
  opt_id("categoryId", d.category_id);
  opt_text("categorySaid", d.category_said);
  opt_id("goalId", d.goal_id);
  opt_text("goalSaid", d.goal_said);
  // One unreadable choice throws out of here and so costs the whole Draft, not just that choice.
  // The steps below behave the same way.
  if (auto* v = f.find(0, "choices")) d.choices = records_of(*v, choice_from_json);
  text("choicesFor", d.choices_for);
  opt_text("priority", d.priority);
  opt_text("status", d.status);
  opt_text("notes", d.notes);
  opt_text("note", d.note);
  flag("cutOff", d.cut_off);
  texts("warnings", d.warnings);
  opt_text("targetWords", d.target_words);
  opt_id("targetId", d.target_id);
  flag("whenSaid", d.when_said);
  opt_text("finishBy", d.finish_by);
  if (auto* v = f.find(0, "steps")) d.steps = records_of(*v, step_from_json);
  opt_text("logTime", d.log_time);
  if (auto* v = f.find(0, "ladder")) d.ladder = assistant_pushback::ladder_from_json(*v);
  flag("resume", d.resume);
  opt_text("stop", d.stop);
  return d;
}

std::optional<Draft> read_draft(const vx::json& value) {
  // Only json_read::Error means "unreadable". Any other exception passes through to the caller.
  try {
    return draft_from_json(value);
  } catch (const json_read::Error&) {
    return std::nullopt;
  }
}

std::optional<Draft> read_draft_text(std::string_view text) {
  try {
    // The parse sits inside the try as well, so its json_read::Error for malformed text and one
    // for a wrong type both end as no Draft.
    return draft_from_json(json_read::parse_strict(text));
  } catch (const json_read::Error&) {
    return std::nullopt;
  }
}

Chip chip(std::string_view id, std::string_view label) { return Chip{std::string(id), std::string(label)}; }

Ask choice_ask(std::string_view field, std::string_view text, const std::vector<Choice>& choices,
               std::string_view none_label) {
  Ask ask;
  ask.text = std::string(text);
  ask.field = std::string(field);
  ask.free_text = false;
  // take_choice reads these ids back: "id:7" becomes 7 and is looked up in the Draft's choices.
  // Changing the prefix or the "none" id here would break that reading.
  for (const auto& choice : choices) ask.chips.push_back(chip("id:" + std::to_string(choice.id), choice.label));
  ask.chips.push_back(chip("none", none_label));
  return ask;
}

// The tool is passed in because an Ask does not hold it. A question without chips still gets an
// empty array.
vx::ordered_json Ask::payload(std::string_view tool) const {
  vx::ordered_json out = vx::ordered_json::object();
  out["tool"] = std::string(tool);
  out["field"] = field;
  out["chips"] = records_json(chips);
  out["freeText"] = free_text;
  out["placeholder"] = vx::or_null(placeholder);
  out["status"] = "open";
  // Both answer keys are present from the start as null, so an open question has the full set of
  // keys.
  out["answer"] = nullptr;
  out["answeredAt"] = nullptr;
  return out;
}

}  // namespace assistant_resolver
