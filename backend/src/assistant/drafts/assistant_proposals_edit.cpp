// The person's changes to a pending card, folded into the draft behind it. The record is read whole before any
// of it is used; then the keys are tried in one fixed order, each with the check of the task store, and the first
// refusal ends the edit. Nothing here writes: the caller rebuilds and stores the card only when all of it passed.
#include "assistant/answers/assistant_library.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "tasks/goals.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_checks.hpp"

namespace assistant_proposals {

namespace {

// In minutes and inclusive: a box of 1440, a full 24 hours, still passes.
constexpr std::int64_t kLongestBox = 1440;
constexpr std::size_t kNotesMost = 20000;
constexpr const char* kTimeNotRead = "That time could not be read.";
constexpr const char* kNotOnCard = "That line is not on the card.";
constexpr const char* kOnlyPickTimes = "Only the time of one of today's three can change.";

// A plain value: null counts as left out.
template <typename Read>
auto plain(const json_read::Fields& fields, std::size_t position, const char* key, Read&& read)
    -> std::optional<decltype(read(vx::json()))> {
  // The value type comes from what the reader returns. An empty result tells the edit functions to
  // leave that field of the draft alone.
  const vx::json* found = fields.find(position, key);
  if (!found || found->is_null()) return std::nullopt;
  return read(*found);
}

// A clearable value: sent at all means present, null clears.
template <typename Read>
auto clearable(const json_read::Fields& fields, std::size_t position, const char* key, Read&& read)
    -> Clearable<decltype(read(vx::json()))> {
  // The result has two layers: the outer one says whether the key was sent, the inner one holds
  // the value. A missing dueDate leaves the day alone, while a null dueDate gives a filled outer
  // layer around an empty inner one, which clears it.
  const vx::json* found = fields.find(position, key);
  if (!found) return std::nullopt;
  // The inner type is spelled out on purpose: a bare nullopt here would empty the outer layer and
  // turn "clear this" into "not sent".
  if (found->is_null()) return std::optional<decltype(read(vx::json()))>();
  return std::optional(read(*found));
}

std::string text_of(const vx::json& v) { return json_read::text(v); }
std::int64_t integer_of(const vx::json& v) { return json_read::integer(v); }
bool boolean_of(const vx::json& v) { return json_read::boolean(v); }

// Turns a failed reading into the refusal the caller chose. A reading that succeeds may still lack
// the day or time wanted, so callers check the parts they need themselves.
task_parse::ParsedWhen reading_of(std::string_view words, std::string_view today, std::string_view now,
                                  const char* refusal) {
  auto reading = assistant_resolver::read(words, today, now);
  if (!reading) throw vx::Failure(refusal);
  return *reading;
}

// Every leading "by " taken off and one put back, so the words always read as a deadline.
std::string as_deadline(std::string_view text) {
  // For example "  by by friday" is trimmed, loses both "by " and comes back as "by friday"; a
  // plain "friday" gives the same.
  std::string_view words = utf8::trim_white_space(text);
  while (words.starts_with("by ")) words.remove_prefix(3);
  return "by " + std::string(words);
}

// Typed words go first and the separate day and time fields after them, so when both are sent the
// fields win.
void edit_line(assistant_resolver::Step& line, const ItemEdit& edit, std::string_view today, std::string_view now) {
  if (edit.included) line.included = *edit.included;
  if (edit.title) line.title = tasks::clean_title(*edit.title);
  if (edit.when_text) {
    const auto reading = reading_of(*edit.when_text, today, now, kTimeNotRead);
    // A line needs a day from its words; a time alone is refused here, though edit_start lets it
    // through this far.
    if (!reading.due_date) throw vx::Failure(kTimeNotRead);
    // Day and time are both replaced, so words that name only a day also drop the time the line
    // had.
    line.due_date = reading.due_date;
    line.due_time = reading.due_time;
  }
  // Clearing a line's day leaves its time as it was.
  if (edit.due_date) line.due_date = tasks::clean_date(*edit.due_date);
  if (edit.due_time) line.due_time = tasks::clean_time(*edit.due_time);
}

// Applies words, then day, then time, then length. The order matters: a later field overrides what
// the words gave, and the check that a time has a day must see the result of all three.
void edit_start(assistant_resolver::Draft& draft, const Edits& edits, std::string_view today, std::string_view now) {
  if (edits.when_text) {
    const auto reading = reading_of(*edits.when_text, today, now, kTimeNotRead);
    // Either part is enough at this point. A reading with only a time empties the draft's day, so
    // the edit then passes only if dueDate supplies one.
    if (!reading.due_date && !reading.due_time) throw vx::Failure(kTimeNotRead);
    draft.due_date = reading.due_date;
    draft.due_time = reading.due_time;
    draft.start_half = false;
    draft.when_said = true;
    // Words without a length leave the current one standing, unlike the day and time, which are
    // overwritten even by nothing.
    if (reading.duration_min) draft.length = *reading.duration_min;
  }
  if (edits.due_date) {
    draft.due_date = tasks::clean_date(*edits.due_date);
    // Clearing the day takes its time along; otherwise the check below would refuse every clearing
    // of a timed task.
    if (!draft.due_date) draft.due_time.reset();
    draft.when_said = true;
  }
  if (edits.due_time) {
    draft.due_time = tasks::clean_time(*edits.due_time);
    draft.when_said = true;
  }
  // Tested on the finished draft, not on the edit, so a time sent alone is fine when the draft
  // already has a day. A null dueDate sent with a dueTime ends here.
  if (draft.due_time && !draft.due_date) throw vx::Failure("Give the task a day for that time.");
  if (edits.length_min) {
    // A null length skips the range check and clears the box. Of the numbers, 1 and 1440 pass, 0
    // and 1441 are refused.
    if (*edits.length_min && (**edits.length_min < 1 || **edits.length_min > kLongestBox))
      throw vx::Failure("A time box is between 1 minute and 24 hours.");
    draft.length = *edits.length_min;
  }
}

void edit_deadline(assistant_resolver::Draft& draft, const Edits& edits, std::string_view today, std::string_view now) {
  if (edits.deadline_text) {
    const char* refusal = "That deadline could not be read.";
    // The words are given their "by " first so that the reading fills the deadline fields rather
    // than the start; the next line refuses it if no deadline day came out.
    const auto reading = reading_of(as_deadline(*edits.deadline_text), today, now, refusal);
    if (!reading.deadline_date) throw vx::Failure(refusal);
    draft.deadline_date = reading.deadline_date;
    draft.deadline_time = reading.deadline_time;
  }
  if (edits.deadline_date) {
    draft.deadline_date = tasks::clean_date(*edits.deadline_date);
    // As with the start, a deadline cleared of its day loses its time too.
    if (!draft.deadline_date) draft.deadline_time.reset();
  }
  if (edits.deadline_time) draft.deadline_time = tasks::clean_time(*edits.deadline_time);
}

void edit_names(sqlite3* db, assistant_resolver::Draft& draft, const Edits& edits) {
  if (edits.reminder) {
    // Called only for its refusal; the result is dropped and the draft keeps the choice as it was
    // sent.
    tasks::reminder_offset(*edits.reminder);  // refuses a choice the app does not know
    draft.reminder = *edits.reminder;
  }
  if (edits.category_id) {
    // The outer test asks whether the key was sent, this one whether it holds an id. Null skips
    // the lookup and the next line clears the category; goals work the same way.
    if (*edits.category_id) tasks::require_category(db, **edits.category_id);
    draft.category_id = *edits.category_id;
  }
  if (edits.goal_id) {
    if (*edits.goal_id) goals::require_goal(db, **edits.goal_id);
    draft.goal_id = *edits.goal_id;
  }
}

void edit_words(assistant_resolver::Draft& draft, const Edits& edits) {
  if (edits.priority) {
    // Null and an empty text both become "" here, so either one removes the priority.
    const std::string p = edits.priority->value_or("");
    if (p.empty()) draft.priority.reset();
    else if (p == "high" || p == "medium" || p == "low") draft.priority = p;
    else throw vx::Failure("Choose high, medium, low or none.");
  }
  if (edits.status) {
    const std::string& s = *edits.status;
    // Only these four words pass; any other, "done" included, is refused.
    if (s != "todo" && s != "in_progress" && s != "waiting" && s != "someday")
      throw vx::Failure("Choose one of the statuses.");
    draft.status = s;
  }
  if (edits.notes) {
    if (!*edits.notes) {
      draft.notes.reset();
    } else {
      // The length is measured on the text as sent, blanks included.
      tasks::check_len(**edits.notes, kNotesMost);
      // Trimming serves only to spot blank notes, which clear the field. Other notes are kept with
      // their outer white space.
      if (utf8::trim_white_space(**edits.notes).empty()) draft.notes.reset();
      else draft.notes = **edits.notes;
    }
  }
}

}  // namespace

ItemEdit item_edit_from_json(const vx::json& value) {
  // Each find below passes its key's position, 0 to 5, under the count of 6 given here, so adding
  // a key means changing both.
  const json_read::Fields fields(value, "ItemEdit", 6);
  ItemEdit edit;
  if (const vx::json* index = fields.find(0, "index")) {
    const std::int64_t at = json_read::integer(*index);
    // Refused before the cast, because a negative number turned into size_t would become a huge
    // index.
    if (at < 0) throw json_read::Error(json_read::invalid_value(*index, "u64"));
    edit.index = static_cast<std::size_t>(at);
  }
  edit.included = plain(fields, 1, "included", boolean_of);
  edit.title = plain(fields, 2, "title", text_of);
  edit.when_text = plain(fields, 3, "whenText", text_of);
  edit.due_date = clearable(fields, 4, "dueDate", text_of);
  edit.due_time = clearable(fields, 5, "dueTime", text_of);
  return edit;
}

// Builds the whole edit before anything touches the draft, so a bad value in the last item stops
// it with the draft unchanged. Keys read with plain ignore a null; those read with clearable take
// it as an order to clear.
Edits edits_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "Edits", 15);
  Edits edits;
  edits.title = plain(fields, 0, "title", text_of);
  edits.when_text = plain(fields, 1, "whenText", text_of);
  edits.due_date = clearable(fields, 2, "dueDate", text_of);
  edits.due_time = clearable(fields, 3, "dueTime", text_of);
  edits.length_min = clearable(fields, 4, "lengthMin", integer_of);
  edits.deadline_text = plain(fields, 5, "deadlineText", text_of);
  edits.deadline_date = clearable(fields, 6, "deadlineDate", text_of);
  edits.deadline_time = clearable(fields, 7, "deadlineTime", text_of);
  edits.reminder = plain(fields, 8, "reminder", text_of);
  edits.category_id = clearable(fields, 9, "categoryId", integer_of);
  edits.goal_id = clearable(fields, 10, "goalId", integer_of);
  edits.priority = clearable(fields, 11, "priority", text_of);
  edits.status = plain(fields, 12, "status", text_of);
  edits.notes = clearable(fields, 13, "notes", text_of);
  if (const vx::json* items = fields.find(14, "items")) {
    // A null list is refused too; only a missing key means there are no line edits.
    if (!items->is_array()) throw json_read::Error(json_read::invalid_type(*items, "a sequence"));
    for (const vx::json& item : *items) edits.items.push_back(item_edit_from_json(item));
  }
  return edits;
}

// A pick may change its time and its tick, a carried line only its tick. Note that now comes
// before today here, the reverse of edit_line; both are string views, so swapped arguments would
// still compile.
void edit_plan_line(assistant_resolver::Step& line, const ItemEdit& edit, bool pick, std::string_view now,
                    std::string_view today) {
  // Tests whether the keys were sent, not their values, so even a null dueDate is refused.
  if (edit.title || edit.due_date || (!pick && (edit.when_text || edit.due_time))) throw vx::Failure(kOnlyPickTimes);
  if (edit.when_text) {
    const auto reading = reading_of(*edit.when_text, today, now, kTimeNotRead);
    // Only the time is used; a day found in the words is ignored, since the line's day belongs to
    // the plan.
    if (!reading.due_time) throw vx::Failure(kTimeNotRead);
    line.due_time = reading.due_time;
  }
  if (edit.due_time) line.due_time = tasks::clean_time(*edit.due_time);
  if (edit.included) line.included = *edit.included;
}

// Changes the draft in place, so a refusal halfway leaves the earlier changes in it. The caller
// must drop the draft when this throws.
void edit_draft(sqlite3* db, assistant_resolver::Draft& draft, const Edits& edits, const reminders::Ctx& ctx,
                const std::optional<DayPlan>& plan) {
  // Snippets take their own path, and none of the task checks below run for them.
  if (utf8::trim_white_space(draft.tool) == "create_snippet") return assistant_library::edit_snippet(draft, edits);
  // Worked out once, so every phrase in the edit is read against the same day and minute.
  const std::string today = assistant_resolver::today_text(ctx.day), now = assistant_resolver::now_text(ctx.minute);
  if (edits.title) draft.title = tasks::clean_title(*edits.title);
  edit_start(draft, edits, today, now);
  edit_deadline(draft, edits, today, now);
  edit_names(db, draft, edits);
  edit_words(draft, edits);
  for (const ItemEdit& edit : edits.items) {
    // The index is unsigned, so the upper bound is enough: with three steps, 0 to 2 pass and 3 is
    // refused.
    if (edit.index >= draft.steps.size()) throw vx::Failure(kNotOnCard);
    assistant_resolver::Step& line = draft.steps[edit.index];
    // plan_steps lays out the picks first and the carried lines after them. With 3 picks and 2
    // carried, index 2 is a pick and index 3 is not.
    if (plan) edit_plan_line(line, edit, edit.index < plan->picks.size(), now, today);
    else edit_line(line, edit, today, now);
  }
}

}  // namespace assistant_proposals
