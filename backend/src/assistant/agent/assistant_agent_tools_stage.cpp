// Staging new tasks and edits of existing ones: the model's task and change objects checked field by field in a
// fixed order (the first fault is the one reported), and the card lines that say what will happen and, for an
// edit, what each changed field was before. Nothing here writes a store.
#include <functional>

#include "assistant/agent/assistant_agent_tools.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_repeat_words.hpp"

namespace assistant_agent_tools {
namespace {

// Turns what the model asks for into entries to be staged, each pairing a change record with the
// card lines that describe it. A new task goes from checked arguments to a NewTask and then to its
// entry. An edit becomes a patch holding only the touched fields, and the entry compares that
// patch with the stored task to show before and after. Creating is all or nothing for the list,
// while edits pass their successes and refusals on together.
constexpr std::size_t kTitleMost = 120, kTasksMost = 20, kRefusalsShown = 4, kOldTitleShown = 60, kNotesShown = 80;
// Only ever a warning on the card: a past day is still staged.
constexpr const char* kPassed = "That day has passed.";

using Choices = std::vector<std::pair<std::int64_t, std::string>>;

// An absent priority equals none of the words and so ends at None, as does a word not listed here.
std::string priority_label(const std::optional<std::string>& priority) {
  if (priority == "low") return "Low";
  if (priority == "medium") return "Medium";
  if (priority == "high") return "High";
  return "None";
}

std::string status_label(std::string_view status) {
  if (status == "in_progress") return "In progress";
  if (status == "waiting") return "Waiting";
  if (status == "someday") return "Someday";
  if (status == "done") return "Done";
  return "To do";
}

// "Today", "Tomorrow, Fri 16 Oct" … and ", 4:30 PM" with a valid time; none without a real date.
std::optional<std::string> deadline_text(const std::optional<std::string>& date, const std::optional<std::string>& time,
                                         std::int64_t today) {
  const auto day = date ? tasks::day_number(*date) : std::nullopt;
  if (!day) return std::nullopt;
  std::string out = assistant_tools::day_words(*day, today);
  // A time that does not read is left off and the day is still shown.
  if (const auto minute = time ? tasks::minute_of_day(*time) : std::nullopt) out += ", " + assistant_tools::clock(*minute);
  return out;
}

// Today itself has not passed, and a date that is absent or does not read does not count as passed
// either.
bool passed(const std::optional<std::string>& date, std::int64_t today) {
  const auto day = date ? tasks::day_number(*date) : std::nullopt;
  return day && *day < today;
}

// An id that is not among the choices gives none, like no id at all. The card then leaves the line
// out for a new task and says None for an edit.
std::optional<std::string> name_of(const Choices& choices, std::optional<std::int64_t> id) {
  if (!id) return std::nullopt;
  for (const auto& [choice_id, name] : choices)
    if (choice_id == *id) return name;
  return std::nullopt;
}

Choices category_choices(sqlite3* db) {
  Choices out;
  for (const auto& category : tasks::list_categories(db)) out.emplace_back(category.id, category.name);
  return out;
}

// Used to put names to ids already chosen. It passes true where goal_named, which resolves what
// the model wrote, passes false.
Choices all_goals(sqlite3* db, std::int64_t today) { return assistant_tools::goals(db, tasks::date_text(today), true); }

// ---- The three states of an edited field: left out, cleared (null or blank text), set ----

struct Field {
  bool present = false;
  std::optional<std::string> text;  // none when cleared
};

// A missing key gives present false, while null, "" and "  " give present true with no text.
// Callers must test present first, or clearing a field would look the same as not mentioning it.
Field edit_text(const vx::json& change, const char* key) {
  const auto found = change.find(key);
  if (found == change.end()) return {};
  if (found->is_null()) return {true, std::nullopt};
  if (!found->is_string()) throw vx::Failure(std::string(key) + " must be text or null.");
  std::string text(utf8::trim_white_space(found->get_ref<const std::string&>()));
  if (text.empty()) return {true, std::nullopt};
  return {true, std::move(text)};
}

// For fields that are not plain text. A null pointer means the key is missing, while a JSON null
// comes back as a pointer to it. The pointer is valid only as long as change is.
const vx::json* raw(const vx::json& change, const char* key) {
  const auto found = change.find(key);
  return found == change.end() ? nullptr : &*found;
}

// A date or a time: cleared to null, or the value written again in its one form.
void edit_moment(const vx::json& change, const char* key, const char* patch_key, bool date, vx::json& patch) {
  const Field field = edit_text(change, key);
  if (!field.present) return;
  if (!field.text) {
    // The null has to be written into the patch: a key left out would mean that the field keeps
    // its present value.
    patch[patch_key] = nullptr;
    return;
  }
  const auto number = date ? tasks::day_number(*field.text) : tasks::minute_of_day(*field.text);
  if (!number)
    throw vx::Failure(std::string(key) + (date ? " must be a date like 2026-10-15." : " must be a 24-hour time like 16:00."));
  patch[patch_key] = date ? tasks::date_text(*number) : tasks::clock_of_minute(*number);
}

// Accepts the words a model may write for no repeat, whatever their case or surrounding space.
// Values that are not text return false, so the caller tests for null itself.
bool repeat_cleared(const vx::json& value) {
  if (!value.is_string()) return false;
  const std::string word = utf8::lower(utf8::trim_white_space(value.get_ref<const std::string&>()));
  for (const char* none : {"", "-", "no", "off", "none", "null", "stop", "never", "does not repeat"})
    if (word == none) return true;
  return false;
}

// The value after the edit: the patch's when it names the key (none for null), else the task's.
template <typename T>
std::optional<T> effective(const vx::json& patch, const char* key, const std::optional<T>& current) {
  const auto found = patch.find(key);
  if (found == patch.end()) return current;
  if (found->is_null()) return std::nullopt;
  // Throws if the patch holds another type under this key, so patches must carry dates and times
  // as text and lengths as integers.
  return found->get<T>();
}

// A task that points to a repeat rule which cannot be loaded is described as not repeating.
std::string repeat_words_of(sqlite3* db, const tasks::Task& task) {
  if (!task.repeat_id) return "Does not repeat";
  const auto rule = tasks::load_repeat(db, *task.repeat_id);
  return rule ? tasks::repeat_words(*rule, task.due_date) : "Does not repeat";
}

}  // namespace

// ---- New tasks ----

tasks::NewTask new_task(const ToolEnv& env, const vx::json& value) {
  if (!value.is_null() && !value.is_object()) throw vx::Failure("Each task must be an object with a title.");
  const Args args = Args::of(value);
  // Unknown keys are refused before any field is read, so a misspelt field is reported and not
  // quietly dropped.
  args.only({"title", "due_date", "due_time", "length_min", "deadline_date", "deadline_time", "reminder", "category",
             "goal", "priority", "notes", "repeat", "starred"});
  tasks::NewTask task;
  task.title = args.text("title").value_or("");
  if (task.title.empty()) throw vx::Failure("A task needs a title.");
  if (utf8::length(task.title) > kTitleMost) throw vx::Failure("A title can be at most 120 letters.");
  task.due_date = args.date("due_date");
  task.due_time = args.time("due_time");
  task.deadline_date = args.date("deadline_date");
  task.deadline_time = args.time("deadline_time");
  // Checked after all four moments are read, so a malformed date is reported before a missing one.
  if (task.due_time && !task.due_date) throw vx::Failure("A time needs a day. Give due_date too.");
  if (task.deadline_time && !task.deadline_date)
    throw vx::Failure("A deadline time needs a deadline day. Give deadline_date too.");
  if (const vx::json* length = args.value("length_min")) {
    task.timebox_min = length_ok(*length);
    // The timed block begins at the task's own time. Without due_time this stays empty and the
    // task has a length but no start.
    task.timebox_start = task.due_time;
  }
  // Empty text counts as not given for reminder, category and goal, so the name lookup is not
  // asked to match nothing.
  if (const auto reminder = args.text("reminder"); reminder && !reminder->empty()) task.reminder = reminder_ok(*reminder);
  if (const auto category = args.text("category"); category && !category->empty())
    task.category_id = category_named(env, *category);
  if (const auto goal = args.text("goal"); goal && !goal->empty()) task.goal_id = goal_named(env.db, env.ctx.day, *goal);
  if (const auto priority = args.text("priority")) task.priority = priority_ok(*priority);
  if (const vx::json* repeat = args.value("repeat")) task.repeat = repeat_of(env.ctx, *repeat);
  if (const vx::json* starred = args.value("starred")) task.starred = star_ok(*starred);
  task.notes = args.text("notes").value_or("");
  task.source = "assistant";
  return task;
}

// Builds the card for a task that has been checked already. Values that are absent add no line,
// except that an ordinary task without a date says so.
Entry entry_new(const ToolEnv& env, tasks::NewTask task, bool reminder_form) {
  const std::int64_t today = env.ctx.day;
  Entry entry;
  // In the reminder form the length is withheld, and with no date the When line is left out
  // altogether.
  const auto when = assistant_tools::when_words(task.due_date, task.due_time,
                                                reminder_form ? std::nullopt : task.timebox_min, today);
  if (when) entry.lines.push_back(line("When", *when));
  else if (!reminder_form) entry.lines.push_back(line("When", "No date", "It waits in your list"));
  if (task.repeat) entry.lines.push_back(line("Repeat", tasks::repeat_words(*task.repeat, task.due_date)));
  if (const auto deadline = deadline_text(task.deadline_date, task.deadline_time, today))
    entry.lines.push_back(line("Deadline", *deadline));
  if (const auto category = name_of(category_choices(env.db), task.category_id))
    entry.lines.push_back(line("Category", *category));
  if (const auto goal = name_of(all_goals(env.db, today), task.goal_id)) entry.lines.push_back(line("Goal", *goal));
  if (task.priority) entry.lines.push_back(line("Priority", priority_label(task.priority)));
  if (task.starred) entry.lines.push_back(line("Star", "Marked important"));
  // Looks at the planned day only; a deadline in the past does not set the warning.
  if (passed(task.due_date, today)) entry.warn = kPassed;
  entry.title = task.title;
  entry.what = "new";
  entry.note = reminder_form ? "A reminder" : "A new task";
  entry.change.kind = Change::Kind::CreateTask;
  // Moved last, because the title and the lines above still read from the task.
  entry.change.task = std::move(task);
  return entry;
}

// Stages the whole list or none of it. Every task is built into a local list first, and staged is
// touched only after the last one has passed.
vx::json create_tasks(const ToolEnv& env, Staged& staged, const Args& args) {
  args.only({"tasks"});
  const vx::json* list = args.value("tasks");
  if (!list || !list->is_array()) throw vx::Failure("tasks is missing. Give a list of tasks, each with a title.");
  if (list->empty()) throw vx::Failure("tasks is empty. Give at least one task.");
  if (list->size() > kTasksMost) throw vx::Failure("That is more than 20 tasks at once. Make them in groups.");
  // Asked for the full size of the list up front, before any task is parsed or any name is looked
  // up.
  room(staged.entries.size(), staged.special.has_value(), list->size());
  std::vector<Entry> entries;
  std::vector<std::string> refusals;
  for (std::size_t i = 0; i < list->size(); ++i) {
    try {
      entries.push_back(entry_new(env, new_task(env, (*list)[i]), false));
    } catch (const vx::Failure& refusal) {
      // Refusals are gathered so the model can mend several tasks in one go. Positions count from
      // 1. If the second and fifth of six are wrong, it gets both sentences and nothing is staged.
      refusals.push_back("Task " + std::to_string(i + 1) + " in the list: " + refusal.what());
    }
  }
  if (!refusals.empty()) {
    std::string sentence;
    // At most four sentences are joined, with a space before each but the first.
    for (std::size_t i = 0; i < refusals.size() && i < kRefusalsShown; ++i) sentence += (i ? " " : "") + refusals[i];
    throw vx::Failure(sentence);
  }
  for (auto& entry : entries) staged.entries.push_back(std::move(entry));
  return staged_ok(staged.entries.size(), list->size());
}

// ---- Edits ----

Entry update_entry_with(const ToolEnv& env, const vx::json& value, bool repeat_allowed) {
  // Checks one edit and turns it into a patch plus a separate status, then leaves the card to
  // entry_update. The patch uses the store's key names, such as dueDate for due_date.
  if (!value.is_null() && !value.is_object()) throw vx::Failure("Each change must be an object with an id.");
  const vx::json change = value.is_null() ? vx::json::object() : value;
  const Args args = Args::of(change);
  const std::int64_t id = args.need_id();
  const std::string prefix = "Task " + std::to_string(id) + ": ";
  // Puts the task's id in front of a refusal, so that in a list of edits the model can tell which
  // one failed. Other kinds of exception pass through unchanged.
  auto prefixed = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const vx::Failure& refusal) {
      throw vx::Failure(prefix + refusal.what());
    }
  };
  // The keys are checked before the task is loaded, so a malformed change fails without a read of
  // the store.
  prefixed([&] {
    args.only({"id", "title", "due_date", "due_time", "length_min", "deadline_date", "deadline_time", "reminder",
               "category", "goal", "priority", "notes", "status", "repeat", "starred"});
    if (!repeat_allowed && change.contains("repeat"))
      throw vx::Failure("a repeat cannot be changed here. It is changed on the task's own page.");
  });
  // Called outside prefixed, so its own refusal goes out as it is worded.
  const tasks::Task task = open_task(env.db, id);
  vx::json patch = vx::json::object();
  std::optional<std::string> status;
  prefixed([&] {
    if (const Field title = edit_text(change, "title"); title.present) {
      if (!title.text) throw vx::Failure("title cannot be empty.");
      if (utf8::length(*title.text) > kTitleMost) throw vx::Failure("A title can be at most 120 letters.");
      patch["title"] = *title.text;
    }
    // Cleared notes are stored as empty text and not as null, unlike the dates, category and goal,
    // which become null.
    if (const Field notes = edit_text(change, "notes"); notes.present) patch["notes"] = notes.text.value_or("");
    edit_moment(change, "due_date", "dueDate", true, patch);
    edit_moment(change, "deadline_date", "deadlineDate", true, patch);
    edit_moment(change, "due_time", "dueTime", false, patch);
    edit_moment(change, "deadline_time", "deadlineTime", false, patch);
    if (const vx::json* length = raw(change, "length_min"))
      patch["timeboxMin"] = length->is_null() ? vx::json(nullptr) : vx::json(length_ok(*length));
    if (const Field reminder = edit_text(change, "reminder"); reminder.present)
      patch["reminder"] = reminder_ok(reminder.text.value_or("none"));
    if (const Field category = edit_text(change, "category"); category.present)
      patch["categoryId"] = category.text ? vx::json(category_named(env, *category.text)) : vx::json(nullptr);
    if (const Field goal = edit_text(change, "goal"); goal.present)
      patch["goalId"] = goal.text ? vx::json(goal_named(env.db, env.ctx.day, *goal.text)) : vx::json(nullptr);
    if (const Field priority = edit_text(change, "priority"); priority.present) {
      // The result can be none for a written word as well as for a cleared field; both end as null
      // in the patch.
      const auto word = priority.text ? priority_ok(*priority.text) : std::nullopt;
      patch["priority"] = word ? vx::json(*word) : vx::json(nullptr);
    }
    if (const vx::json* starred = raw(change, "starred")) patch["starred"] = star_ok(*starred);
    if (const vx::json* repeat = raw(change, "repeat"); repeat && repeat_allowed)
      patch["repeat"] = repeat->is_null() || repeat_cleared(*repeat)
                            ? vx::json(nullptr)
                            : vx::json(tasks::repeat_to_json(repeat_of(env.ctx, *repeat)));
    // Tests for text and not for present: a null or blank status is ignored, because a status can
    // be replaced but not cleared.
    if (const Field wanted = edit_text(change, "status"); wanted.text) {
      const std::string& word = *wanted.text;
      if (word == "done") throw vx::Failure("To finish a task use complete_tasks.");
      if (word == "removed") throw vx::Failure("To remove a task use remove_tasks.");
      if (word != "todo" && word != "in_progress" && word != "waiting" && word != "someday")
        throw vx::Failure("status must be todo, in_progress, waiting or someday.");
      // Asking for the status the task already has counts as no change. Sent alone with the id, it
      // leads to the refusal just below.
      if (word != task.status) status = word;
    }
    if (patch.empty() && !status) throw vx::Failure("there is nothing to change.");
  });
  return entry_update(env.db, env.ctx, task, std::move(patch), std::move(status));
}

// Takes a finished patch, so it can serve any caller that has one. The task is the state before,
// and the patch laid over it is the state after. Each touched field adds a line, in the order
// written here and not in the patch's order.
Entry entry_update(sqlite3* db, const reminders::Ctx& ctx, const tasks::Task& task, vx::json patch,
                   std::optional<std::string> status) {
  const std::int64_t today = ctx.day;
  const auto has = [&](const char* key) { return patch.contains(key); };
  // Worked out once and shared by the When, Reminder and Repeat lines, so a reminder changed along
  // with the day is described against the new day.
  const auto due_date = effective<std::string>(patch, "dueDate", task.due_date);
  const auto due_time = effective<std::string>(patch, "dueTime", task.due_time);
  Entry entry;
  auto& lines = entry.lines;
  const bool when_line = has("dueDate") || has("dueTime") || has("timeboxMin");
  // Any one of the three fields redraws the whole line. If a task is due on the 15th at 16:00 and
  // the patch holds only dueTime 17:00, the line shows the 15th at 17:00 and the Before part shows
  // 16:00.
  if (when_line)
    lines.push_back(line("When",
                         assistant_tools::when_words(due_date, due_time,
                                                     effective<std::int64_t>(patch, "timeboxMin", task.timebox_min), today)
                             .value_or("No date"),
                         "Before: " + assistant_tools::task_when(task, today)));
  if (has("title") && patch["title"].is_string())
    lines.push_back(line("Title", patch["title"].get<std::string>(), "Before: " + short_text(task.title, kOldTitleShown)));
  if (has("deadlineDate") || has("deadlineTime")) {
    const auto after = deadline_text(effective<std::string>(patch, "deadlineDate", task.deadline_date),
                                     effective<std::string>(patch, "deadlineTime", task.deadline_time), today);
    lines.push_back(line("Deadline", after.value_or("None"),
                         "Before: " + deadline_text(task.deadline_date, task.deadline_time, today).value_or("None")));
  }
  if (has("reminder") && patch["reminder"].is_string()) {
    lines.push_back(line("Reminder", assistant_proposals::reminder_words(patch["reminder"].get<std::string>(),
                                                                          due_date, due_time, ctx.offset_min)));
  }
  // Null gives no id and shows as None. The earlier name comes from the task, so only the new one
  // needs a lookup.
  if (has("categoryId")) {
    const auto id = patch["categoryId"].is_number_integer() ? std::optional(patch["categoryId"].get<std::int64_t>())
                                                             : std::nullopt;
    lines.push_back(line("Category", name_of(category_choices(db), id).value_or("None"),
                         "Before: " + task.category.value_or("None")));
  }
  if (has("goalId")) {
    const auto id =
        patch["goalId"].is_number_integer() ? std::optional(patch["goalId"].get<std::int64_t>()) : std::nullopt;
    lines.push_back(line("Goal", name_of(all_goals(db, today), id).value_or("None"), "Before: " + task.goal.value_or("None")));
  }
  if (has("priority")) {
    const auto after = patch["priority"].is_string() ? std::optional(patch["priority"].get<std::string>()) : std::nullopt;
    lines.push_back(line("Priority", priority_label(after), "Before: " + priority_label(task.priority)));
  }
  if (has("notes") && patch["notes"].is_string())
    lines.push_back(line("Notes", short_text(patch["notes"].get<std::string>(), kNotesShown)));
  if (has("starred") && patch["starred"].is_boolean()) {
    auto words = [](bool starred) { return starred ? "Marked important" : "Not marked"; };
    lines.push_back(line("Star", words(patch["starred"].get<bool>()), std::string("Before: ") + words(task.starred)));
  }
  if (has("repeat")) {
    std::string after = "Does not repeat";
    try {
      if (!patch["repeat"].is_null()) after = tasks::repeat_words(tasks::repeat_from_json(patch["repeat"]), due_date);
    } catch (const std::exception&) {
    }
    lines.push_back(line("Repeat", after, "Before: " + repeat_words_of(db, task)));
  }
  if (status) lines.push_back(line("Status", status_label(*status), "Before: " + status_label(task.status)));

  // Only an edit that sets the day can warn. Renaming a task that is already overdue does not.
  if (has("dueDate") && passed(due_date, today)) entry.warn = kPassed;
  bool only_dates = true;
  for (const auto& [key, _] : patch.items()) only_dates = only_dates && (key == "dueDate" || key == "dueTime");
  // A move touches nothing but the day or the time. A patch with dueDate and dueTime is a move;
  // with dueDate and timeboxMin it is an edit, and so is any change of status. The test of
  // when_line keeps an empty patch, for which only_dates stays true, from counting as a move.
  entry.what = !status && when_line && only_dates ? "move" : "edit";
  // The card keeps the present title even when the patch renames the task; the new one appears in
  // the Title line.
  entry.title = task.title;
  entry.change.kind = Change::Kind::UpdateTask;
  entry.change.id = task.id;
  // Moved only now, since has and the lines above read the patch by reference.
  entry.change.patch = std::move(patch);
  entry.change.status = std::move(status);
  return entry;
}

// Unlike create_tasks, one refused edit does not throw here. Entries and refusal texts are kept
// together in the order of the list, and stage_entries gets them all to settle the outcome.
vx::json update_tasks(const ToolEnv& env, Staged& staged, const Args& args) {
  args.only({"changes"});
  const vx::json* changes = args.value("changes");
  if (!changes || !changes->is_array()) throw vx::Failure("changes is missing. Give a list of changes, each with an id.");
  if (changes->empty()) throw vx::Failure("changes is empty.");
  room(staged.entries.size(), staged.special.has_value(), changes->size());
  std::vector<EntryOrRefusal> results;
  for (const auto& change : *changes) {
    try {
      // Passing false refuses any change that contains a repeat, even one that would clear it.
      results.emplace_back(update_entry_with(env, change, false));
    } catch (const vx::Failure& refusal) {
      results.emplace_back(std::string(refusal.what()));
    }
  }
  return stage_entries(staged, std::move(results));
}

}  // namespace assistant_agent_tools
