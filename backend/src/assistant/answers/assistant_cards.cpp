/*
 * Builds the JSON cards shown for a finished assistant job and serves two later commands from
 * cards on screen. results puts together a read card, picked by what the job looked at, and a card
 * of the tasks it changed; task rows come through cards_of and the fixed outer shape through
 * result. Tasks that the job changed are taken out of the read card. The two commands open their
 * own connections from the backend, and fresh_rows also reports which tasks no longer exist.
 */
#include "assistant/answers/assistant_cards.hpp"

#include <algorithm>
#include <set>

#include "assistant/router/assistant_tools.hpp"
#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "library/retention.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_items.hpp"

namespace assistant_cards {

namespace {

using assistant_tools2::Seen;
using Ids = std::vector<std::int64_t>;

// Keeps order and repeats: {4, 7, 4, 9} without {7} gives {4, 4, 9}.
Ids without(const Ids& ids, const Ids& taken_out) {
  Ids kept;
  for (std::int64_t id : ids)
    if (std::find(taken_out.begin(), taken_out.end(), id) == taken_out.end()) kept.push_back(id);
  return kept;
}

// The comparison comes first because an unsigned subtraction below zero would wrap to a huge
// number. 23 goals give 3, 20 give 0.
std::size_t beyond(std::size_t count) { return count > kCardRows ? count - kCardRows : 0; }

std::optional<vx::ordered_json> changed_card(sqlite3* db, std::int64_t day, const Ids& changed) {
  Rows found = cards_of(db, day, changed, kCardRows);
  if (found.rows.empty()) return std::nullopt;
  return result("Made or changed", "all", {{"rows", std::move(found.rows)}}, found.not_looked_at);
}

std::string tasks_heading(const std::string& view, std::int64_t day) {
  if (view == "overview") return "Your tasks";
  if (view == "today") return "Today, " + assistant_tools::long_date(day);
  if (view == "overdue") return "From earlier days";
  if (view == "week") return "This week";
  if (view == "done") return "Finished";
  return "What I found";
}

// Both lists share one budget of kCardRows: 18 readable tasks leave room for 2 earlier ones, and
// with 6 earlier ids the card says 4 more. The subtraction cannot wrap, since cards_of returns at
// most its limit.
std::optional<vx::ordered_json> tasks_card(sqlite3* db, std::int64_t day, const Seen& seen, const Ids& changed) {
  Rows rows = cards_of(db, day, without(seen.ids, changed), kCardRows);
  Rows earlier = cards_of(db, day, without(seen.earlier, changed), kCardRows - rows.rows.size());
  if (rows.rows.empty() && earlier.rows.empty()) return std::nullopt;
  return result(tasks_heading(seen.view, day), seen.view,
                {{"rows", std::move(rows.rows)}, {"earlier", std::move(earlier.rows)}},
                rows.not_looked_at + earlier.not_looked_at);
}

std::optional<vx::ordered_json> goals_card(sqlite3* db, std::int64_t day) {
  goals::GoalList list;
  try {
    list = goals::list(db, tasks::date_text(day));
  } catch (const std::exception&) {
    // A list that cannot be read costs only this card; the changed card can still be made.
    return std::nullopt;
  }
  if (list.goals.empty()) return std::nullopt;
  vx::ordered_json rows = vx::ordered_json::array();
  for (std::size_t i = 0; i < list.goals.size() && i < kCardRows; ++i)
    rows.push_back(vx::ordered_json(assistant_tools::goal_row(list.goals[i])));
  return result("Your goals", "goals", {{"goals", std::move(rows)}}, beyond(list.goals.size()));
}

std::optional<vx::ordered_json> reminders_card(sqlite3* db, const std::string& now) {
  tasks::ReminderItems listed;
  try {
    listed = tasks::reminder_items(db, "all", now);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (listed.items.empty()) return std::nullopt;
  vx::ordered_json rows = vx::ordered_json::array();
  for (std::size_t i = 0; i < listed.items.size() && i < kCardRows; ++i)
    rows.push_back(vx::ordered_json(assistant_tools::reminder_row(listed.items[i])));
  return result("Your reminders", "reminders", {{"reminders", std::move(rows)}}, beyond(listed.items.size()));
}

// The changed ids matter for the tasks view alone, as goal and reminder rows do not appear on the
// changed card.
std::optional<vx::ordered_json> read_card(sqlite3* db, const reminders::Ctx& context, const Seen& seen,
                                          const Ids& changed) {
  switch (seen.kind) {
    case Seen::Kind::Tasks: return tasks_card(db, context.day, seen, changed);
    case Seen::Kind::Goals: return goals_card(db, context.day);
    case Seen::Kind::Reminders: return reminders_card(db, context.now);
  }
  return std::nullopt;
}

}  // namespace

vx::ordered_json task_card(const tasks::Task& task, std::int64_t day) {
  vx::ordered_json row = assistant_tools::row_of(task, day).to_json();
  row["starred"] = task.starred;
  return row;
}

// The limit counts rows made, not ids tried, so a missing task uses no place. With ids {1, 2, 3,
// 4}, limit 2 and task 1 missing, the rows are 2 and 3 and not_looked_at is 1. The ids left over
// are not checked, so some of them may be missing too.
Rows cards_of(sqlite3* db, std::int64_t day, const Ids& ids, std::size_t limit) {
  Rows out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Tested before the read, so a list that fits exactly leaves not_looked_at at 0, and a limit
    // of 0 counts every id as not looked at.
    if (out.rows.size() >= limit) {
      out.not_looked_at = ids.size() - i;
      break;
    }
    try {
      if (const auto task = tasks::get_task(db, ids[i])) out.rows.push_back(task_card(*task, day));
    } catch (const std::exception&) {
      // A task that cannot be read is left off the card.
    }
  }
  return out;
}

// Every card carries the same keys, with null or an empty array where a view has nothing to put.
// "empty" stays false because the card builders here return no card at all when they have no rows.
vx::ordered_json result(std::string_view heading, std::string_view view, const vx::ordered_json& data,
                        std::size_t more) {
  vx::ordered_json card = {{"earlier", vx::ordered_json::array()},
                           {"empty", false},
                           {"goal", nullptr},
                           {"goals", nullptr},
                           {"heading", heading},
                           {"info", nullptr},
                           {"more", more},
                           {"query", nullptr},
                           {"reminders", nullptr},
                           {"rows", vx::ordered_json::array()},
                           {"slots", nullptr},
                           {"tool", "cards"},
                           {"view", view},
                           {"week", nullptr}};
  for (const auto& [key, value] : data.items()) card[key] = value;
  return card;
}

// Either half may be null in the returned object, but not both.
std::optional<vx::ordered_json> results(sqlite3* db, const reminders::Ctx& context, const std::optional<Seen>& seen,
                                        const Ids& changed) {
  std::optional<vx::ordered_json> read = seen ? read_card(db, context, *seen, changed) : std::nullopt;
  std::optional<vx::ordered_json> made = changed_card(db, context.day, changed);
  if (!read && !made) return std::nullopt;
  return vx::ordered_json{{"changed", made ? std::move(*made) : vx::ordered_json(nullptr)},
                          {"read", read ? std::move(*read) : vx::ordered_json(nullptr)}};
}

// With ids {5, 8, 5} and task 8 missing, "rows" holds task 5 once and "gone" holds 8. There is no
// catch here, unlike in cards_of: a failed read ends the call, so an unreadable task is not
// reported as gone.
vx::ordered_json fresh_rows(sqlite3* db, std::int64_t day, const Ids& ids) {
  if (ids.size() > kFreshIdsMost) throw vx::Failure(kTooManyIds);
  vx::ordered_json rows = vx::ordered_json::array(), gone = vx::ordered_json::array();
  std::set<std::int64_t> met;
  for (std::int64_t id : ids) {
    if (!met.insert(id).second) continue;
    if (const auto task = tasks::get_task(db, id))
      rows.push_back(task_card(*task, day));
    else
      gone.push_back(id);
  }
  return {{"rows", std::move(rows)}, {"gone", std::move(gone)}};
}

vx::ordered_json assistant_task_rows(const assistant_chat::AppBackend& backend, const Ids& ids,
                                     std::optional<std::int64_t> offset_minutes) {
  // Refuses a long list before a connection is opened; fresh_rows makes the same test for its
  // direct callers.
  if (ids.size() > kFreshIdsMost) throw vx::Failure(kTooManyIds);
  data_lock::Connection db = backend.open_tasks();
  // Without an offset the day is worked out at offset 0, which near midnight can differ from the
  // person's own day.
  const reminders::Ctx context = reminders::Ctx::create(retention::now_utc(), offset_minutes.value_or(0));
  return fresh_rows(db.get(), context.day, ids);
}

// Records only a note in the conversation; the task's own status is neither set nor compared here.
void assistant_note_task_status(const assistant_chat::AppBackend& backend, std::int64_t conversation_id,
                                std::int64_t task_id, const std::string& status) {
  static constexpr std::string_view kAccepted[] = {"todo", "in_progress", "waiting", "someday", "done"};
  if (std::find(std::begin(kAccepted), std::end(kAccepted), status) == std::end(kAccepted))
    throw vx::Failure(kUnknownStatus);
  data_lock::Connection store = backend.open_store();
  assistant_store::get_conversation(store.get(), conversation_id);
  std::string title;
  {
    // The title is copied out so that the tasks connection can close with this block, before the
    // note is written to the store.
    data_lock::Connection db = backend.open_tasks();
    const auto task = tasks::get_task(db.get(), task_id);
    if (!task) throw vx::Failure(kTaskGone);
    title = task->title;
  }
  assistant_jobs::add_card_note(store.get(), conversation_id, task_id, title, status, retention::now_utc());
}

}  // namespace assistant_cards
