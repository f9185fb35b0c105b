/*
 * Turns a list request into SQL and returns one view's tasks along with the counts. JSON becomes a
 * filter, list_tasks checks it against the table of views, and select_view joins the chosen view's
 * fixed SQL text with the filter's conditions, binding the request's values as parameters. The
 * today view also gets the rows from earlier days and the day's reminders. Reading a span of days
 * and reading the day's reminders are also entry points of their own, each with its own fixed
 * query. Day texts go through day_number before any query uses them, and the rest relies on that.
 */
#include "tasks/tasks_list.hpp"

#include <fmt/format.h>

#include <limits>
#include <span>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "library/prompts.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {
namespace {

// How a view treats sub-tasks when no parent is asked for: TopLevel leaves them all out,
// OwnDueDate keeps those with a due date of their own, All keeps every one. Under OwnDueDate a
// sub-task that has only a deadline stays out even when the view's condition matches it.
enum class SubTasks { TopLevel, OwnDueDate, All };

// A view's rows are picked through its own index (tasks.cpp), which holds only rows the view can show, in the
// view's order. `narrowing` follows from the condition for any texts (hence the lesser of the two days) and lets
// the pick read only that index's range of days.
struct View {
  const char* name;
  const char* condition;
  const char* order;
  SubTasks sub_tasks;
  // Named with INDEXED BY, so SQLite refuses to prepare the query if this index is gone or cannot
  // serve the condition. A change to a condition has to be checked against its index.
  const char* index;
  const char* narrowing;
};

// The dated views go by the due date and look at the deadline only when there is none. With today
// 2024-03-10, an undated task with deadline 03-11 is in today, one with deadline 03-12 is in
// upcoming, and a task due 03-15 with deadline 03-11 is in upcoming. In the orders, the leading IS
// NULL term puts undated tasks last, and '99:99' sorts after any real time, so tasks without a
// time end their day.
constexpr View kViews[] = {
    {"all", "t.kind <> 'reminder' AND t.status NOT IN ('done','removed')",
     "(COALESCE(t.due_date, t.deadline_date) IS NULL), COALESCE(t.due_date, t.deadline_date), t.sort, t.id",
     SubTasks::TopLevel, "task_list_all", nullptr},
    {"today",
     "t.kind <> 'reminder' AND t.status IN ('todo','in_progress','waiting') AND (t.due_date = :today OR (t.due_date "
     "IS NULL AND t.deadline_date IN (:today, :tomorrow)))",
     "t.evening, t.sort, t.id", SubTasks::OwnDueDate, "task_list_when",
     "COALESCE(t.due_date, t.deadline_date) IN (:today, :tomorrow)"},
    {"upcoming",
     "t.kind <> 'reminder' AND t.status IN ('todo','in_progress','waiting') AND (t.due_date > :today OR (t.due_date "
     "IS NULL AND t.deadline_date > :tomorrow))",
     "COALESCE(t.due_date, t.deadline_date), COALESCE(t.due_time, t.deadline_time, '99:99'), t.sort, t.id",
     SubTasks::OwnDueDate, "task_list_upcoming", "COALESCE(t.due_date, t.deadline_date) > MIN(:today, :tomorrow)"},
    {"someday", "t.kind <> 'reminder' AND t.status = 'someday'", "t.sort, t.id", SubTasks::TopLevel,
     "task_list_someday", nullptr},
    {"done", "t.kind <> 'reminder' AND t.status = 'done'", "t.done_at DESC, t.id DESC", SubTasks::All,
     "task_list_done", nullptr},
    {"removed", "t.status = 'removed'", "t.removed_at DESC, t.id DESC", SubTasks::All, "task_list_removed", nullptr},
};
// Kept out of kViews so that it cannot be asked for by name: it is only read as the second list of
// the today view.
constexpr View kEarlier = {
    "earlier",
    "t.kind <> 'reminder' AND t.status IN ('todo','in_progress','waiting') AND (t.due_date < :today OR (t.due_date IS "
    "NULL AND t.deadline_date < :today))",
    "COALESCE(t.due_date, t.deadline_date), t.sort, t.id", SubTasks::OwnDueDate, "task_list_when",
    "COALESCE(t.due_date, t.deadline_date) < :today"};

// A sub-task shows its parent's category, even when the parent has none: under a parent in
// category 5, a sub-task stored with category 3 is found by 5 and not by 3. The goal below works
// the same way. Both need the parent joined as p.
constexpr const char* kShownCategory = "(CASE WHEN p.id IS NULL THEN t.category_id ELSE p.category_id END)";
constexpr const char* kShownGoal = "(CASE WHEN p.id IS NULL THEN t.goal_id ELSE p.goal_id END)";

bool known_status(std::string_view status) {
  for (const char* known : {"todo", "in_progress", "waiting", "someday", "done", "removed"}) {
    if (status == known) return true;
  }
  return false;
}

// The search resumes after the inserted text, so a replacement that contains `from` cannot loop
// forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Accepts 0 to 4294967295. An integer outside that, such as -1, is an invalid value, while a
// fraction or a text is an invalid type. Signed and unsigned storage are compared separately, so a
// huge unsigned number is not read as a negative one.
std::uint32_t unsigned32(const vx::json& value) {
  if (value.is_number_integer()) {
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                          : value.get<std::int64_t>() >= 0 &&
                                value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    if (!fits) throw json_read::Error(json_read::invalid_value(value, "u32"));
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  }
  throw json_read::Error(json_read::invalid_type(value, "u32"));
}

// Expects `today` to be checked already, since the day after it is computed without a test, and
// `limit` to be bounded, since it is written into the SQL as a number.
std::vector<Task> select_view(sqlite3* db, const ListFilter& filter, const View& view, std::string_view today,
                              std::int64_t limit) {
  std::vector<Value> values;
  std::vector<std::string> conditions;
  // Stores the value and gives its numbered parameter, so the order of calls fixes the numbering:
  // the first value is ?1, the second ?2.
  auto placeholder = [&](Value value) {
    values.push_back(std::move(value));
    return fmt::format("?{}", values.size());
  };
  std::string condition = view.condition;
  if (view.narrowing) condition += fmt::format(" AND {}", view.narrowing);
  // Bound once however often the name occurs, as a numbered parameter can be repeated. A view that
  // names no day binds none.
  if (condition.find(":today") != std::string::npos) replace_all(condition, ":today", placeholder(std::string(today)));
  if (condition.find(":tomorrow") != std::string::npos)
    replace_all(condition, ":tomorrow", placeholder(date_text(*day_number(today) + 1)));
  conditions.push_back(condition);
  // Asking for a parent replaces the view's own sub-task rule, so its direct sub-tasks show even
  // in a view that is otherwise top level only.
  if (filter.parent_id) {
    conditions.push_back("t.parent_id = " + placeholder(*filter.parent_id));
  } else if (view.sub_tasks == SubTasks::OwnDueDate) {
    conditions.push_back("(t.parent_id IS NULL OR t.due_date IS NOT NULL)");
  } else if (view.sub_tasks == SubTasks::TopLevel) {
    conditions.push_back("t.parent_id IS NULL");
  }
  if (filter.category_id) conditions.push_back(fmt::format("{} = {}", kShownCategory, placeholder(*filter.category_id)));
  // A given goal wins over no_goal when both are set.
  if (filter.goal_id) {
    conditions.push_back(fmt::format("{} = {}", kShownGoal, placeholder(*filter.goal_id)));
  } else if (filter.no_goal) {
    conditions.push_back(fmt::format("{} IS NULL", kShownGoal));
  }
  // A blank status counts as no filter. Any other is added to the view's condition, so "done"
  // within the today view finds nothing.
  const std::string_view status = filter.status ? utf8::trim_white_space(*filter.status) : std::string_view();
  if (!status.empty()) conditions.push_back("t.status = " + placeholder(std::string(status)));
  const auto expression = prompts::fts_expression(filter.text);
  // Its own index serves the view as it stands; a parent's sub-tasks or a search start from their own indexes.
  std::string tables = filter.parent_id || expression ? "task t" : fmt::format("task t INDEXED BY {}", view.index);
  // The parent's row is read only where a filter asks for the category or goal a sub-task shows.
  if (filter.category_id || filter.goal_id || filter.no_goal) tables += " LEFT JOIN task p ON p.id = t.parent_id";
  if (expression) {
    tables += " JOIN task_fts f ON f.rowid = t.id";
    conditions.push_back("task_fts MATCH " + placeholder(*expression));
  }
  std::string joined;
  for (const auto& c : conditions) joined += (joined.empty() ? "" : " AND ") + c;
  // The view picks its ids first, so the per-task sub-selects of the columns run only for the rows shown.
  return query_tasks(db,
                     fmt::format("SELECT {} FROM {} WHERE t.id IN (SELECT t.id FROM {} WHERE {} ORDER BY {} LIMIT {}) "
                                 "ORDER BY {}",
                                 TASK_COLUMNS, TASK_FROM, tables, joined, view.order, limit, view.order),
                     values);
}

vx::ordered_json list_json(const std::vector<Task>& list) { return tasks_to_json(list); }

}  // namespace

ListFilter list_filter_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "ListFilter", 8);
  ListFilter f;
  // Keys in sorted order, so the first bad key of an object is the first in byte order.
  struct Key { const char* name; std::size_t position; };
  static constexpr Key kSorted[] = {{"categoryId", 1}, {"goalId", 6}, {"limit", 5}, {"noGoal", 7},
                                    {"parentId", 3},   {"status", 2}, {"text", 4},  {"view", 0}};
  static constexpr Key kByPosition[] = {{"view", 0}, {"categoryId", 1}, {"status", 2}, {"parentId", 3},
                                        {"text", 4}, {"limit", 5},      {"goalId", 6}, {"noGoal", 7}};
  // An array is walked by position instead, so its first bad element is the one reported. Both
  // tables must pair each name with the same position, because the switch goes by position alone.
  // An absent key leaves the field's default.
  for (const Key& key : value.is_object() ? std::span<const Key>(kSorted) : std::span<const Key>(kByPosition)) {
    const vx::json* found = fields.find(key.position, key.name);
    if (!found) continue;
    switch (key.position) {
      case 0: f.view = json_read::text(*found); break;
      case 1: f.category_id = json_read::opt_integer(*found); break;
      case 2: f.status = json_read::opt_text(*found); break;
      case 3: f.parent_id = json_read::opt_integer(*found); break;
      case 4: f.text = json_read::text(*found); break;
      case 5: f.limit = unsigned32(*found); break;
      case 6: f.goal_id = json_read::opt_integer(*found); break;
      case 7: f.no_goal = json_read::boolean(*found); break;
    }
  }
  return f;
}

TaskList list_tasks(sqlite3* db, const ListFilter& filter, std::string_view today) {
  if (!day_number(today)) throw vx::Failure("That date is not a real date.");
  std::string_view name = utf8::trim_white_space(filter.view);
  if (name.empty()) name = "all";
  const View* view = nullptr;
  for (const View& v : kViews) {
    if (name == v.name) view = &v;
  }
  if (!view) throw vx::Failure("That view is not one the app knows.");
  // 0 means 500, and 5000 is cut to 2000. The limit applies to the rows and the earlier list
  // separately; reminders are not limited.
  const std::int64_t limit = filter.limit == 0 ? 500 : std::min<std::int64_t>(filter.limit, 2000);
  if (filter.status) {
    const std::string_view status = utf8::trim_white_space(*filter.status);
    if (!status.empty() && !known_status(status)) throw vx::Failure("That status is not one the app knows.");
  }
  // The rows and the counts come from one snapshot, so a write landing between the statements cannot make them
  // disagree.
  sql::ReadTransaction snapshot(db);
  TaskList list;
  list.rows = select_view(db, filter, *view, today, limit);
  if (std::string_view(view->name) == "today") {
    list.earlier = select_view(db, filter, kEarlier, today, limit);
    list.reminders = today_reminders(db, today);
  }
  // Takes only the day, so the counts do not follow the filter.
  list.counts = counts(db, today);
  return list;
}

// All four keys are written for every view; outside today, the earlier and reminders lists have
// nothing in them.
vx::ordered_json task_list_to_json(const TaskList& list) {
  vx::ordered_json out;
  out["rows"] = list_json(list.rows);
  out["earlier"] = list_json(list.earlier);
  out["counts"] = counts_to_json(list.counts);
  out["reminders"] = list_json(list.reminders);
  return out;
}

// Both ends are included, so a difference of 119 days, 120 days in all, is the longest span
// allowed. Reminder items are not left out here, unlike in most views. A task found by its
// deadline is still sorted by its due date when it has one, even if that day lies outside the
// span.
std::vector<Task> range_tasks(sqlite3* db, std::string_view from, std::string_view to) {
  const auto first = day_number(from), last = day_number(to);
  if (!first || !last) throw vx::Failure("That date is not a real date.");
  if (*last < *first || *last - *first >= 120) throw vx::Failure("That range of days is not one the app can show.");
  return query_tasks(db,
                     fmt::format("SELECT {} FROM {} WHERE t.status IN ('todo','in_progress','waiting','done') AND "
                                 "(t.due_date BETWEEN ?1 AND ?2 OR t.deadline_date BETWEEN ?1 AND ?2) ORDER BY "
                                 "COALESCE(t.due_date, t.deadline_date), COALESCE(t.due_time, t.deadline_time, "
                                 "'99:99'), t.sort, t.id LIMIT 2000",
                                 TASK_COLUMNS, TASK_FROM),
                     {std::string(from), std::string(to)});
}

std::vector<Task> today_reminders(sqlite3* db, std::string_view today) {
  if (!day_number(today)) throw vx::Failure("That date is not a real date.");
  // Picked from the items' own index, which holds what the condition reads, so only the items shown are read.
  return query_tasks(db,
                     fmt::format("SELECT {} FROM {} WHERE t.id IN (SELECT t.id FROM task t INDEXED BY task_list_items "
                                 "WHERE t.kind = 'reminder' AND t.paused = 0 AND t.status <> 'removed' AND ((t.status "
                                 "= 'todo' AND t.due_date <= ?1) OR EXISTS (SELECT 1 FROM task_event e WHERE e.task_id "
                                 "= t.id AND e.kind = 'taken' AND e.to_value LIKE ?2))) ORDER BY COALESCE(t.due_time, "
                                 "'99:99'), t.sort, t.id",
                                 TASK_COLUMNS, TASK_FROM),
                     {std::string(today), std::string(today) + "%"});
}

}  // namespace tasks
