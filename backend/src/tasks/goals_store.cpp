// The goal record as every reader gets it, the cleaners of its fields, the name clash rule, and its two inputs.
#include <array>
#include <type_traits>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/text_fields.hpp"
#include "common/utf8.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"

namespace goals {
namespace {

// The messages in clean_name and clean_note spell these limits out, so a changed limit needs a
// changed sentence.
constexpr std::size_t kNameLimit = 80;
constexpr std::size_t kNoteLimit = 280;
// The order matters: clean_colour hands out the first free colour from the front.
constexpr std::array<std::string_view, 8> kPalette = {"blue", "green", "amber", "violet",
                                                      "rose", "teal",  "olive", "slate"};
// row_to_goal reads these columns by position, from id at 0 to finished_at at 9, so a change here
// must be matched there.
constexpr const char* kColumns =
    "id, uid, name, colour, finish_by, note, status, created_at, updated_at, finished_at";
// A key's place in this list is the position goal_input_from_json passes to fields.find, so both
// must keep the same order.
constexpr std::array<const char*, 5> kInputKeys = {"name", "finishBy", "colour", "note", "tasks"};
constexpr std::array<const char*, 4> kPatchKeys = {"name", "finishBy", "colour", "note"};

bool in_palette(std::string_view colour) {
  for (std::string_view id : kPalette) {
    if (id == colour) return true;
  }
  return false;
}

std::optional<std::string> opt_text_at(const json_read::Fields& fields, std::size_t at, const char* key) {
  const vx::json* found = fields.find(at, key);
  return found ? json_read::opt_text(*found) : std::nullopt;
}

// Left out, or a value where null clears.
std::optional<std::optional<std::string>> clearable_at(const json_read::Fields& fields, std::size_t at,
                                                       const char* key) {
  // A missing key gives an empty outer optional. A key that is present gives a filled outer one
  // even when opt_text returns none, which is how a patch tells "leave it" from "clear it".
  const vx::json* found = fields.find(at, key);
  if (!found) return std::nullopt;
  return json_read::opt_text(*found);
}

// A goal's name is one line and its note may hold many; neither keeps other control characters.
template <typename Text>
Text cleaned(Text text, std::string (*clean)(std::string_view)) {
  // Each call peels one optional layer until a plain string is left for `clean`. An empty layer is
  // returned as it came, so the difference between left out and cleared survives.
  if constexpr (std::is_same_v<Text, std::string>) {
    return clean(text);
  } else {
    if (text) *text = cleaned(std::move(*text), clean);
    return text;
  }
}

}  // namespace

vx::ordered_json goal_to_json(const Goal& goal) {
  vx::ordered_json out;
  out["id"] = goal.id;
  out["uid"] = goal.uid;
  out["name"] = goal.name;
  out["colour"] = goal.colour;
  out["finishBy"] = vx::or_null(goal.finish_by);
  out["note"] = vx::or_null(goal.note);
  out["status"] = goal.status;
  out["createdAt"] = goal.created_at;
  out["updatedAt"] = goal.updated_at;
  out["finishedAt"] = vx::or_null(goal.finished_at);
  return out;
}

Goal row_to_goal(const sql::Statement& row) {
  return {row.integer(0),       row.text(1), row.text(2), row.text(3), row.optional_text(4),
          row.optional_text(5), row.text(6), row.text(7), row.text(8), row.optional_text(9)};
}

std::vector<Goal> goals_where(sqlite3* db, std::string_view condition, std::string_view order) {
  sql::Statement select(db, std::string("SELECT ") + kColumns + " FROM goal_tag WHERE " + std::string(condition) +
                                " ORDER BY " + std::string(order));
  // Nothing is bound here, so a condition holding a placeholder is refused before any row is read.
  if (sqlite3_bind_parameter_count(select.get()) != 0)
    throw vx::Failure("Wrong number of parameters passed to query. Got 0, needed " +
                      std::to_string(sqlite3_bind_parameter_count(select.get())));
  std::vector<Goal> out;
  while (select.step()) out.push_back(row_to_goal(select));
  return out;
}

std::optional<Goal> get_goal(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, std::string("SELECT ") + kColumns + " FROM goal_tag WHERE id = ?1");
  select.bind(1, id);
  if (!select.step()) return std::nullopt;
  return row_to_goal(select);
}

Goal require_goal(sqlite3* db, std::int64_t id) {
  auto goal = get_goal(db, id);
  if (!goal) throw vx::Failure(kGoalGone);
  return *goal;
}

std::string clean_name(std::string_view text) {
  std::string replaced;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = utf8::decode(text, at);
    // Control characters become spaces before the trim, so a name made of nothing but tabs and
    // line breaks ends up empty and is refused, while a tab, "Run" and a line break give "Run".
    utf8::append(replaced, c <= 0x1F || (c >= 0x7F && c <= 0x9F) ? U' ' : c);
  }
  const std::string_view name = utf8::trim_white_space(replaced);
  if (name.empty()) throw vx::Failure("A goal needs a name.");
  if (utf8::length(name) > kNameLimit) throw vx::Failure("A goal name can be up to 80 characters.");
  return std::string(name);
}

std::optional<std::string> clean_note(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view note = utf8::trim_white_space(*text);
  // A blank note counts as no note.
  if (note.empty()) return std::nullopt;
  if (utf8::length(note) > kNoteLimit) throw vx::Failure("A goal note can be up to 280 characters.");
  return std::string(note);
}

std::string clean_colour(sqlite3* db, const std::optional<std::string>& text) {
  const std::string_view given = text ? utf8::trim_white_space(*text) : std::string_view();
  if (!given.empty()) {
    if (!in_palette(given)) throw vx::Failure("That color is not one the app knows.");
    return std::string(given);
  }
  // With no colour given, or a blank one, the first palette entry that no open goal uses is
  // picked: if open goals have blue and amber, the answer is green.
  const auto open = goals_where(db, "status <> 'done'", "id");
  for (std::string_view id : kPalette) {
    bool used = false;
    for (const Goal& goal : open) used = used || goal.colour == id;
    if (!used) return std::string(id);
  }
  // Reached only when all eight colours are in use. The number of open goals then picks the entry:
  // with ten, 10 % 8 = 2, which is amber.
  return std::string(kPalette[open.size() % kPalette.size()]);
}

std::optional<std::string> clean_finish_by(const std::optional<std::string>& text, std::int64_t today) {
  const auto day = tasks::clean_date(text);
  // `today` is a day number and is itself allowed. Reading day_number's result unchecked relies on
  // clean_date returning only real dates.
  if (day && *tasks::day_number(*day) < today) throw vx::Failure("Pick today or a later day to finish by.");
  return day;
}

// Goals that are done do not hold their names. The answer is the stored spelling, and `except`
// lets a goal under edit keep its name or change only its letter case.
std::optional<std::string> name_taken(sqlite3* db, std::string_view name, std::optional<std::int64_t> except) {
  const std::string wanted = utf8::lower(name);
  for (const Goal& goal : goals_where(db, "status <> 'done'", "id")) {
    if (except && goal.id == *except) continue;
    if (utf8::lower(goal.name) == wanted) return goal.name;
  }
  return std::nullopt;
}

GoalInput goal_input_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "GoalInput", kInputKeys.size());
  GoalInput input;
  // A missing name leaves the field empty, which clean_name refuses.
  if (const vx::json* name = fields.find(0, kInputKeys[0]))
    input.name = text_fields::one_line(json_read::text(*name));
  input.finish_by = opt_text_at(fields, 1, kInputKeys[1]);
  input.colour = opt_text_at(fields, 2, kInputKeys[2]);
  input.note = cleaned(opt_text_at(fields, 3, kInputKeys[3]), text_fields::many_lines);
  if (const vx::json* list = fields.find(4, kInputKeys[4])) {
    if (!list->is_array()) throw json_read::Error(json_read::invalid_type(*list, "a sequence"));
    for (const vx::json& task : *list) input.tasks.push_back(tasks::new_task_from_json(task));
  }
  return input;
}

GoalPatch goal_patch_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "GoalPatch", kPatchKeys.size());
  GoalPatch patch;
  patch.name = cleaned(opt_text_at(fields, 0, kPatchKeys[0]), text_fields::one_line);
  patch.finish_by = clearable_at(fields, 1, kPatchKeys[1]);
  patch.colour = opt_text_at(fields, 2, kPatchKeys[2]);
  patch.note = cleaned(clearable_at(fields, 3, kPatchKeys[3]), text_fields::many_lines);
  return patch;
}

std::string_view palette_colour(std::string_view text) {
  const std::string_view colour = utf8::trim_white_space(text);
  // A blank colour is refused here, where clean_colour would choose one. The result is the trimmed
  // view, not the palette's own entry, so the caller's text must outlive it.
  if (!in_palette(colour)) throw vx::Failure("That color is not one the app knows.");
  return colour;
}

}  // namespace goals
