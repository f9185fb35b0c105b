// The task creation and update tools of a runtime job. Each object the model sends is converted key by key into
// the argument object of agent mode's change tools (`v1_item`), which check it and build the staged entry; nothing
// is written to a store. New tasks are compared with the open tasks and with each other by their words, so the
// model does not stage what the person already has.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "assistant/router/assistant_tools.hpp"
#include "assistant/runtime/assistant_tools2.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_items.hpp"
#include "tasks/tasks_list.hpp"

namespace assistant_tools2 {

namespace {

using Refused = std::string;
using assistant_agent_tools::Entry;

// A longer list is refused whole before an item is read, so 21 tasks stage nothing and the model
// has to split them.
constexpr std::size_t kCreateMost = 20;
// Caps the sentence given when nothing could be staged; the "failed" list of a partly successful
// call is not cut by it.
constexpr std::size_t kRefusalsShown = 4;
constexpr std::size_t kNoteValueChars = 40;
constexpr std::size_t kExistsTitleChars = 60;
// The limit set on the listing that new titles are compared with, so the twin search works within
// what that listing returns.
constexpr std::uint32_t kTwinRead = 1000;
constexpr const char* kItemNotObject = "Each task must be an object, like {\"title\": \"Call the bank\"}.";
constexpr const char* kNeedsId = "Each change needs the task's id. Find it with find_tasks.";
constexpr const char* kStatusWords = "status must be todo, in_progress, waiting or someday.";
constexpr const char* kExistsHint =
    "It likely already does what you wanted: move on. To change it, update_tasks by id. force:true makes a "
    "near-duplicate anyway, and waits on a card.";
constexpr const char* kFixNext = "fix the ones that failed and send only those again";

std::optional<std::string> status_word(std::string text) {
  text = utf8::lower(text);
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '-' || c == ' '; }, '_');
  static const std::vector<std::pair<const char*, std::vector<std::string>>> table = {
      {"todo", {"todo", "open", "to_do", "pending", "not_started"}},
      {"in_progress", {"in_progress", "doing", "started", "working", "progress"}},
      {"waiting", {"waiting", "blocked", "on_hold"}},
      {"someday", {"someday", "later", "maybe", "parked"}},
      {"done", {"done", "complete", "completed", "finished"}},
  };
  for (const auto& [written, words] : table)
    if (std::find(words.begin(), words.end(), text) != words.end()) return written;
  return std::nullopt;
}

// One plain key of the table: a text is written as read, a cleared value writes null in an update.
void copy_text(vx::json& out, const vx::json& item, const char* key, std::initializer_list<const char*> keys,
               bool update) {
  // Clear words are recognised in a new task too, so "none" is not stored there as a literal name:
  // the key is simply left out.
  Field value = field(item, keys, true);
  if (auto* text = std::get_if<std::string>(&value)) out[key] = *text;
  else if (std::holds_alternative<Cleared>(value) && update) out[key] = nullptr;
}

std::string minute_text(std::int64_t minute) { return fmt::format("{:02}:{:02}", minute / 60, minute % 60); }

// The repeat keys: null or a clear word clears it in an update; a text or a rule object is passed on as given.
// Whether anything usable was given.
bool read_repeat(vx::json& out, const vx::json& item, bool update) {
  // The result tells `v1_item` whether the repeat found in the when phrase may still be used.
  // Clearing in an update counts as usable, so a phrase such as "every Monday" cannot bring back a
  // repeat the model asked to remove.
  const vx::json* value = first_present(item, {"repeat", "every", "recurrence"});
  if (!value) return false;
  if (value->is_null()) {
    // A new task has nothing to clear, so null counts as not given and the when phrase may still
    // supply the repeat.
    if (!update) return false;
    out["repeat"] = nullptr;
    return true;
  }
  if (value->is_string()) {
    const std::string text(utf8::trim_white_space(value->get_ref<const std::string&>()));
    if (text.empty()) return false;
    if (clear_word(text)) {
      if (!update) return false;
      out["repeat"] = nullptr;
      return true;
    }
    out["repeat"] = text;
    return true;
  }
  // The rule object is copied without a look at its members; checking it is left to the change
  // tool that receives the argument object.
  if (value->is_object()) {
    out["repeat"] = *value;
    return true;
  }
  // Numbers, booleans and lists are passed over without a refusal, as if the key were absent.
  return false;
}

// The time keys. A new task with a time but no day gets today when the time is still ahead, else tomorrow.
std::optional<Refused> read_time(vx::json& out, const ToolCtx& context, const vx::json& item, bool update,
                                 const std::optional<When>& when) {
  // An explicit time key wins over a time inside the when phrase, because this branch returns
  // before the phrase is looked at.
  Field value = field(item, {"time", "due_time", "at"}, true);
  if (auto* text = std::get_if<std::string>(&value)) {
    auto clock = read_clock(context.ctx, *text);
    // Both alternatives of this variant are strings, so they must be picked by index: 0 is the
    // clock text, 1 the refusal. Access by type would not compile.
    if (auto* refusal = std::get_if<1>(&clock)) return *refusal;
    const std::string& hm = std::get<0>(clock);
    out["due_time"] = hm;
    // The day is filled in only when the when phrase has not already set one, and never in an
    // update, where changing the time must not move the task to another day.
    if (!update && !out.contains("due_date")) {
      const std::int64_t minute = std::stoi(hm.substr(0, 2)) * 60 + std::stoi(hm.substr(3, 2));
      // At 10:00 (minute 600), "16:00" is minute 960 and gets today, while "09:00" is 540 and gets
      // tomorrow. A time equal to the current minute also goes to tomorrow.
      out["due_date"] = tasks::date_text(context.ctx.day + (minute > context.ctx.minute ? 0 : 1));
    }
    return std::nullopt;
  }
  if (std::holds_alternative<Cleared>(value) && update) out["due_time"] = nullptr;
  // This comes after the clearing on purpose: if the phrase names a time, it replaces the null
  // just written.
  if (when && when->time) out["due_time"] = *when->time;
  return std::nullopt;
}

std::optional<Refused> read_deadline(vx::json& out, const ToolCtx& context, const vx::json& item, bool update,
                                     const std::optional<When>& when) {
  const std::initializer_list<const char*> keys = {"deadline", "deadline_date", "due_by", "by"};
  // The deadline from the when phrase is used only when none of the deadline keys is present. A
  // key that is present but blank already rules the phrase out, and then no deadline is written.
  if (!first_present(item, keys)) {
    if (when && when->deadline_date) {
      out["deadline_date"] = *when->deadline_date;
      if (when->deadline_time) out["deadline_time"] = *when->deadline_time;
    }
    return std::nullopt;
  }
  Field value = field(item, keys, true);
  if (std::holds_alternative<Cleared>(value)) {
    // Date and time are cleared together, so no deadline time is left behind without its date.
    if (update) out["deadline_date"] = out["deadline_time"] = nullptr;
    return std::nullopt;
  }
  auto* text = std::get_if<std::string>(&value);
  if (!text) return std::nullopt;
  auto read = read_when(context.ctx, *text);
  if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
  const When& deadline = std::get<When>(read);
  // The words go through the same reader as a when phrase, which may report the day as a deadline
  // or as a plain date. Either is accepted here, the deadline first.
  const auto& date = deadline.deadline_date ? deadline.deadline_date : deadline.date;
  // A phrase can be readable and still name no day, for example just a time or a repeat; that is
  // refused, since a deadline needs a date.
  if (!date) return unreadable(*text);
  out["deadline_date"] = *date;
  // A separate "deadline_time" outranks a time written inside the deadline words. It is consulted
  // only here, once a deadline date has been stored.
  if (auto given = field(item, {"deadline_time"}, false); auto* time_text = std::get_if<std::string>(&given)) {
    auto clock = read_clock(context.ctx, *time_text);
    if (auto* refusal = std::get_if<1>(&clock)) return *refusal;
    out["deadline_time"] = std::get<0>(clock);
  } else if (const auto& time = deadline.deadline_time ? deadline.deadline_time : deadline.time) {
    out["deadline_time"] = *time;
  }
  return std::nullopt;
}

std::optional<Refused> read_star(vx::json& out, const vx::json& item, bool update) {
  const vx::json* value = first_present(item, {"star", "starred", "important"});
  // Null means "not given" for a new task, but in an update it is handed to `star_ok`, which
  // decides what it stands for.
  if (!value || (!update && value->is_null())) return std::nullopt;
  // `star_ok` reports a bad value by throwing; catching it here turns it into a refusal of this
  // one item, so the rest of the list goes on.
  try {
    out["starred"] = assistant_agent_tools::star_ok(*value);
  } catch (const vx::Failure& failure) {
    return failure.what();
  }
  return std::nullopt;
}

// The rest of the table after the when phrase: length, reminder, category, goal, priority, star and status.
std::optional<Refused> read_details(vx::json& out, const vx::json& item, bool update, const std::optional<When>& when) {
  // Length and reminder share one order: a usable key, then a clear word, then the when phrase. A
  // clear word also blocks the phrase, even in a new task: with "length": null and a phrase that
  // gives 45 minutes, no length is written. A blank text counts as absent and lets the phrase
  // through.
  Field length = field(item, {"length_min", "length", "duration", "minutes", "duration_min"}, true);
  if (auto* text = std::get_if<std::string>(&length)) {
    auto minutes = norm_length(*text);
    if (auto* refusal = std::get_if<std::string>(&minutes)) return *refusal;
    out["length_min"] = std::get<std::int64_t>(minutes);
  } else if (std::holds_alternative<Cleared>(length)) {
    if (update) out["length_min"] = nullptr;
  } else if (when && when->length) {
    out["length_min"] = *when->length;
  }

  Field reminder = field(item, {"reminder", "remind", "alert"}, true);
  if (auto* text = std::get_if<std::string>(&reminder)) {
    auto choice = norm_reminder(*text);
    if (auto* refusal = std::get_if<1>(&choice)) return *refusal;
    out["reminder"] = std::get<0>(choice);
  } else if (std::holds_alternative<Cleared>(reminder)) {
    // Unlike the other cleared keys, a reminder is cleared with the choice name "none" and not
    // with null.
    if (update) out["reminder"] = "none";
  } else if (when && when->reminder) {
    out["reminder"] = *when->reminder;
  }

  copy_text(out, item, "category", {"category", "cat", "project"}, update);
  copy_text(out, item, "goal", {"goal"}, update);

  // Priority has no fallback in the when phrase, so it comes from these keys alone. An unknown
  // word refuses the item instead of being dropped.
  Field priority = field(item, {"priority", "pri", "importance"}, true);
  if (auto* text = std::get_if<std::string>(&priority)) {
    auto level = norm_priority(*text);
    if (!level) return std::string("priority must be high, medium or low.");
    out["priority"] = *level;
  } else if (std::holds_alternative<Cleared>(priority) && update) {
    out["priority"] = nullptr;
  }

  if (auto refusal = read_star(out, item, update)) return refusal;

  // A status sent with a new task is ignored without a note; it is read for changes alone.
  if (update) {
    Field status = field(item, {"status", "state"}, false);
    if (auto* text = std::get_if<std::string>(&status)) {
      auto word = status_word(*text);
      if (!word) return std::string(kStatusWords);
      out["status"] = *word;
    }
  }
  return std::nullopt;
}

// A failed read gives an empty list, so trouble with the category store does not end the whole
// call.
std::vector<assistant_tools::Candidate> category_candidates(sqlite3* db) {
  try {
    return assistant_tools::categories(db);
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<assistant_tools::Candidate> goal_candidates(sqlite3* db, std::int64_t today) {
  try {
    return assistant_tools::goals(db, tasks::date_text(today), false);
  } catch (const std::exception&) {
    return {};
  }
}

// Lower-casing lets the stop list and later comparisons ignore case. A title made up entirely of
// small words, such as "My task", keeps them all; otherwise it would have no words left to
// compare.
std::vector<std::string> tokens_without_stop_words(std::string_view title) {
  static const std::vector<std::string> stop = {"a",      "an", "the", "to", "for",  "my", "of",   "and",
                                                "task",   "please", "on", "in", "at", "with", "about"};
  std::vector<std::string> all = assistant_tools::tokens(utf8::lower(title));
  std::vector<std::string> kept;
  for (const auto& word : all)
    if (std::find(stop.begin(), stop.end(), word) == stop.end()) kept.push_back(word);
  return kept.empty() ? all : kept;
}

// Used when no item got through, so the model reads sentences instead of a result object.
// `numbered` needs an "n" in each failure; updates pass false because their failures carry an id
// instead. With six failures, the first four are shown.
std::string refusals_of(const std::vector<vx::json>& failed, bool numbered) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < failed.size() && i < kRefusalsShown; ++i) {
    const std::string error = failed[i]["error"].get<std::string>();
    parts.push_back(numbered ? fmt::format("Task {}: {}", failed[i]["n"].dump(), error) : error);
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

// When nothing was staged, the notes replace the receipt, so it does not report work that was not
// done; otherwise they follow it after a semicolon.
void append_notes(Out& out, const std::vector<std::string>& notes, bool staged) {
  if (notes.empty()) return;
  const std::string joined = fmt::format("{}", fmt::join(notes, "; "));
  out.receipt = staged ? fmt::format("{}; {}", out.receipt, joined) : joined;
}

// The open tasks of one kind a new title may repeat, in the order they are searched; none on a store failure.
std::vector<tasks::Task> open_of_kind(sqlite3* db, const reminders::Ctx& context, std::string_view kind) {
  // The status is tested again for each row, so done and removed tasks never count as twins,
  // whatever the listing returns.
  std::vector<tasks::Task> open;
  auto keep = [&](const tasks::Task& task) {
    if (task.kind == kind && task.status != "removed" && task.status != "done") open.push_back(task);
  };
  // A failure part way through also discards the rows already collected. With no rows there are no
  // twins, so a new task is then staged without this comparison.
  try {
    if (kind == "reminder") {
      for (const auto& item : tasks::reminder_items(db, "all", context.now).items) keep(item.task);
      return open;
    }
    tasks::ListFilter filter;
    filter.view = "all";
    filter.limit = kTwinRead;
    const tasks::TaskList list = tasks::list_tasks(db, filter, tasks::date_text(context.day));
    for (const auto* rows : {&list.rows, &list.earlier, &list.reminders})
      for (const auto& task : *rows) keep(task);
  } catch (const std::exception&) {
    return {};
  }
  return open;
}

// The order of `open` decides which task is reported when several have a similar title.
std::optional<tasks::Task> first_same(const std::vector<tasks::Task>& open, std::string_view title) {
  for (const auto& task : open)
    if (same_title(task.title, title)) return task;
  return std::nullopt;
}

}  // namespace

std::variant<std::vector<vx::json>, std::string> task_list(const vx::json& args,
                                                           std::initializer_list<const char*> keys) {
  // The first key is the documented name, and it is the one the sentence mentions even when the
  // aliases were tried too.
  const std::string first = *keys.begin();
  const std::string missing = first + " is missing. Give a list, each with what it needs.";
  // A call whose arguments are not an object gets the same sentence as one without the list. So
  // does a key that holds null, a text or a number.
  const vx::json* value = args.is_object() ? first_present(args, keys) : nullptr;
  if (!value) return missing;
  if (value->is_array()) {
    if (value->empty()) return std::string("The list is empty. Give at least one.");
    return std::vector<vx::json>(value->begin(), value->end());
  }
  // Models often send a single object where a list is expected: {"changes": {"id": 5}} is read as
  // a list with one change.
  if (value->is_object()) return std::vector<vx::json>{*value};
  return missing;
}

// The order of the steps matters. The when phrase is read first because the time step checks
// whether a day is already set, and the later steps fall back on what the phrase held. The first
// refusal ends the item, and the half-built object is discarded.
std::variant<vx::json, std::string> v1_item(const ToolCtx& context, const vx::json& item, bool update) {
  if (!item.is_object()) return std::string(kItemNotObject);
  vx::json out = vx::json::object();
  bool id_from_task = false;
  if (update) {
    const vx::json* id_value = first_present(item, {"id", "task_id", "task"});
    const auto id = id_value ? as_id(*id_value) : std::nullopt;
    if (!id) return std::string(kNeedsId);
    // "task" can hold an id or a title. In {"task": 12} it is the id and must not be read again as
    // the title "12"; in {"id": 5, "task": "Buy milk"} the id is given separately, so "task" is
    // the new title.
    id_from_task = !item.contains("id") && !item.contains("task_id");
    out["id"] = *id;
  }
  // Read without clearing, because a title cannot be emptied: a word like "none" stays a literal
  // title here.
  Field title = id_from_task ? field(item, {"title", "name"}, false) : field(item, {"title", "name", "task"}, false);
  if (auto* text = std::get_if<std::string>(&title)) out["title"] = *text;
  copy_text(out, item, "notes", {"note", "notes", "description", "details"}, update);

  std::optional<When> when;
  Field phrase = field(item, {"when", "due", "due_date", "date", "day", "start"}, true);
  if (auto* text = std::get_if<std::string>(&phrase)) {
    auto read = read_when(context.ctx, *text);
    if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
    when = std::get<When>(std::move(read));
    if (when->date) out["due_date"] = *when->date;
  } else if (std::holds_alternative<Cleared>(phrase) && update) {
    // Removing the day removes its time as well. A time key in the same change is read afterwards
    // and can set the time again.
    out["due_date"] = out["due_time"] = nullptr;
  }
  if (auto refusal = read_time(out, context, item, update, when)) return *refusal;
  if (auto refusal = read_deadline(out, context, item, update, when)) return *refusal;
  if (auto refusal = read_details(out, item, update, when)) return *refusal;
  // `read_repeat` must run first, since it writes the explicit repeat itself; the phrase's repeat
  // is added only when it reports nothing usable.
  if (!read_repeat(out, item, update) && when && when->repeat) out["repeat"] = tasks::repeat_to_json(*when->repeat);
  return out;
}

// Sorting is needed for `unique` and for the binary search in `same_title`. It also makes word
// order irrelevant: "Call the bank" and "bank call" both give bank, call.
std::vector<std::string> title_words(std::string_view title) {
  std::vector<std::string> words = tokens_without_stop_words(title);
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

bool same_title(std::string_view existing, std::string_view candidate) {
  const auto a = title_words(existing), b = title_words(candidate);
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  // One-word titles may differ by a single edit, but only from five letters up: "dentist" matches
  // "dentists", while "milk" and "silk" stay apart because short words collide too easily.
  if (a.size() == 1 && b.size() == 1)
    return utf8::length(a[0]) >= 5 && assistant_tools::edit_distance(a[0], b[0]) <= 1;
  const std::size_t shared = std::size_t(std::count_if(
      a.begin(), a.end(), [&](const std::string& word) { return std::binary_search(b.begin(), b.end(), word); }));
  // One shared word is too little evidence: "Call mum" and "Call bank" are different tasks.
  if (shared < 2) return false;
  const std::size_t larger = std::max(a.size(), b.size()), smaller = std::min(a.size(), b.size());
  // Measured against the longer title, so three shared words out of four is exactly 0.75 and
  // counts as the same.
  if (float(shared) / float(larger) >= 0.75f) return true;
  // Otherwise the shorter title must be fully contained in the longer one, with at most two extra
  // words. "Call bank" matches "Call bank loan tomorrow" (2 shared, 4 words) but not a title of
  // five words.
  return shared == smaller && larger <= shared + 2;
}

std::optional<tasks::Task> find_twin(sqlite3* db, const reminders::Ctx& context, std::string_view title,
                                     std::string_view kind) {
  return first_same(open_of_kind(db, context, kind), title);
}

std::vector<std::string> drop_unmatched_category_or_goal(sqlite3* db, const reminders::Ctx& context,
                                                         vx::json& object) {
  std::vector<std::string> notes;
  auto check = [&](const char* key, const std::vector<assistant_tools::Candidate>& candidates) {
    auto it = object.find(key);
    // A null passes through untouched, so a request to clear the category or goal still reaches
    // the change tool.
    if (it == object.end() || !it->is_string()) return;
    const std::string name = it->get<std::string>();
    // Only a result of kind None removes the name. Any other kind of match keeps it, and the
    // change tool deals with it.
    if (assistant_tools::match_name(name, candidates).kind != assistant_tools::Match::Kind::None) return;
    object.erase(key);
    notes.push_back(fmt::format("{} \"{}\" not found, left unset", key,
                                assistant_agent_tools::short_text(name, kNoteValueChars)));
  };
  if (object.contains("category")) check("category", category_candidates(db));
  if (object.contains("goal")) check("goal", goal_candidates(db, context.day));
  return notes;
}

std::variant<Out, std::string> create_tasks(const ToolCtx& context, State& state, const vx::json& args) {
  // A call without "tasks" but with a "title" is itself the one task, so {"title": "Call the
  // bank"} works without a list. If both are present, the list wins.
  auto listed = args.contains("tasks") || !args.contains("title")
                    ? task_list(args, {"tasks", "items"})
                    : std::variant<std::vector<vx::json>, std::string>(std::vector<vx::json>{args});
  if (auto* refusal = std::get_if<std::string>(&listed)) return *refusal;
  const auto& items = std::get<std::vector<vx::json>>(listed);
  if (items.size() > kCreateMost) return fmt::format("That is more than {} tasks at once. Make them in groups.", kCreateMost);
  const bool force_all = truthy(args, "force");
  const assistant_agent_tools::ToolEnv env{context.db, context.ctx};
  // Nothing is written during the call, so the open tasks are read once for every item's twin.
  const std::vector<tasks::Task> open = open_of_kind(context.db, context.ctx, "task");

  std::vector<Entry> entries;
  std::vector<vx::json> failed, exists;
  std::vector<assistant_jobs::Entity> touched;
  std::vector<std::string> notes, accepted;
  for (std::size_t n = 1; n <= items.size(); ++n) {
    const vx::json& item = items[n - 1];
    // `n` is the position counted from 1, so the model can find the item in its own list. A failed
    // item does not stop the others.
    auto fail = [&](std::string error) { failed.push_back({{"n", n}, {"error", std::move(error)}}); };
    auto read = v1_item(context, item, false);
    if (auto* refusal = std::get_if<std::string>(&read)) {
      fail(*refusal);
      continue;
    }
    vx::json object = std::get<vx::json>(std::move(read));
    if (!object.contains("title")) {
      fail("A task needs a title.");
      continue;
    }
    std::vector<std::string> item_notes = drop_unmatched_category_or_goal(context.db, context.ctx, object);
    // The task is checked before twins are looked for, so an invalid item is reported as failed
    // even if its title already exists. Notes about dropped names are added after this check, so a
    // failed item leaves none.
    auto task = refusal_as_text([&] { return assistant_agent_tools::new_task(env, object); });
    if (auto* refusal = std::get_if<Refused>(&task)) {
      fail(*refusal);
      continue;
    }
    for (const auto& note : item_notes) notes.push_back(fmt::format("task {}: {}", n, note));
    const std::string title = object["title"].get<std::string>();
    const bool forced = force_all || (item.is_object() && truthy(item, "force"));
    const auto twin = first_same(open, title);
    // A forced item skips both comparisons, with the open tasks and with this list. Its title is
    // still remembered in `accepted`, so a later unforced item with the same title is rejected.
    if (!twin || forced) {
      const bool repeated = !forced && std::any_of(accepted.begin(), accepted.end(),
                                                   [&](const std::string& earlier) { return same_title(earlier, title); });
      if (repeated) {
        fail("This is the same as an earlier task in this list.");
        continue;
      }
      accepted.push_back(title);
      auto entry = refusal_as_text([&] { return assistant_agent_tools::entry_new(env, std::get<0>(task), false); });
      if (auto* refusal = std::get_if<Refused>(&entry)) fail(*refusal);
      else entries.push_back(std::get<Entry>(std::move(entry)));
      continue;
    }
    // A twin is a result and not a failure: the model gets the existing id and can go on to
    // `update_tasks` with it.
    exists.push_back({{"id", twin->id},
                      {"title", assistant_agent_tools::short_text(twin->title, kExistsTitleChars)},
                      {"when", when_of(*twin)}});
    touched.push_back({"task", twin->id, twin->title, "exists"});
    notes.push_back(fmt::format("did not make \"{}\": same as #{}", assistant_agent_tools::short_text(title, kNoteValueChars),
                                twin->id));
  }
  // `settle` has not run yet, so the staged state is untouched when every item failed. One
  // existing twin is enough to return a normal result instead.
  if (entries.empty() && exists.empty()) return refusals_of(failed, true);

  const bool staging = !entries.empty();
  // `settle` takes its own copy of the entries, because `finish` still needs them below for the
  // receipt. If it refuses, the call returns that sentence alone, without the "exists" and
  // "failed" lists.
  auto settled = settle(state, entries);
  if (auto* refusal = std::get_if<std::string>(&settled)) return *refusal;
  vx::json value = vx::json::object();
  if (!exists.empty()) {
    value["exists"] = exists;
    value["hint"] = kExistsHint;
  }
  if (!failed.empty()) {
    value["failed"] = failed;
    value["next"] = kFixNext;
  }
  Out out = finish(entries, std::get<Settled>(settled), std::move(value), "created", std::move(touched));
  append_notes(out, notes, staging);
  return out;
}

std::variant<Out, std::string> update_tasks(const ToolCtx& context, State& state, const vx::json& args) {
  std::variant<std::vector<vx::json>, std::string> listed;
  // Looks for a list key that is not null, so {"changes": null, "id": 5} is still read as a single
  // change given at the top level.
  const vx::json* named = nullptr;
  for (const char* key : {"changes", "tasks", "updates"})
    if (auto it = args.find(key); !named && it != args.end() && !it->is_null()) named = &*it;
  if (named || !(args.contains("id") || args.contains("task_id"))) listed = task_list(args, {"changes", "tasks", "updates"});
  else listed = std::vector<vx::json>{args};
  if (auto* refusal = std::get_if<std::string>(&listed)) return *refusal;
  const assistant_agent_tools::ToolEnv env{context.db, context.ctx};

  std::vector<Entry> entries;
  std::vector<std::int64_t> ids;
  std::vector<vx::json> failed;
  std::vector<std::string> notes;
  for (const vx::json& change : std::get<std::vector<vx::json>>(listed)) {
    // The id is read here separately from `v1_item`, so a refusal of any other key can still name
    // the task. It is reported as null when no id could be read.
    std::optional<std::int64_t> id;
    if (change.is_object())
      if (const vx::json* given = first_present(change, {"id", "task_id", "task"})) id = as_id(*given);
    auto fail = [&](std::string error) {
      failed.push_back({{"id", id ? vx::json(*id) : vx::json(nullptr)}, {"error", std::move(error)}});
    };
    auto read = v1_item(context, change, true);
    if (auto* refusal = std::get_if<std::string>(&read)) {
      fail(*refusal);
      continue;
    }
    vx::json object = std::get<vx::json>(std::move(read));
    std::vector<std::string> item_notes = drop_unmatched_category_or_goal(context.db, context.ctx, object);
    auto entry = refusal_as_text([&] { return assistant_agent_tools::update_entry_with(env, object, true); });
    if (auto* refusal = std::get_if<Refused>(&entry)) {
      fail(*refusal);
      continue;
    }
    const std::int64_t task_id = object["id"].get<std::int64_t>();
    // The first valid change for an id stays and later ones fail: two good changes for id 7 stage
    // one entry and one failure. An id is recorded only once its entry is built, so a refused
    // change does not block a corrected one later in the list.
    if (std::find(ids.begin(), ids.end(), task_id) != ids.end()) {
      fail("This task is in the list twice. Put everything for it in one change.");
      continue;
    }
    ids.push_back(task_id);
    entries.push_back(std::get<Entry>(std::move(entry)));
    for (const auto& note : item_notes) notes.push_back(fmt::format("id {}: {}", task_id, note));
  }
  // With no entry left, the card stays as it was and the model gets the sentences without numbers.
  if (entries.empty()) return refusals_of(failed, false);

  const std::size_t changed = entries.size();
  auto settled = settle(state, entries);
  if (auto* refusal = std::get_if<std::string>(&settled)) return *refusal;
  // "changed" counts the entries staged by this call, not the size of the list sent: five changes
  // with two failures give 3.
  vx::json value = {{"ok", true}, {"changed", changed}};
  if (!failed.empty()) {
    value["failed"] = failed;
    value["next"] = kFixNext;
  }
  Out out = finish(entries, std::get<Settled>(settled), std::move(value), "changed", {});
  append_notes(out, notes, true);
  return out;
}

}  // namespace assistant_tools2
