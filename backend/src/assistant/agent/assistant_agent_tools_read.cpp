// The read tools' shared pieces (a task row, the newest completion note, the page that holds a result within the
// row budget) and the reads that stand on them alone: the reminder items and the week's numbers.
#include "assistant/agent/assistant_agent_tools.hpp"
#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_items.hpp"
#include "tasks/tasks_list.hpp"
#include "assistant/router/assistant_tools.hpp"

namespace assistant_agent_tools {
namespace {

// Answers the model's read requests with JSON cut to size. A read checks its arguments where it
// takes any, turns names into ids, fetches from the task or goal store, and applies in memory
// whatever filters the store call did not take. Reads that return a list then hand their rows to
// the shared page function, which trims them to the row budget and reports how many are left. Days
// are local: stored completion stamps are shifted by the context's offset before they are compared
// or shown.
constexpr std::size_t kPageMost = 25, kTitleShown = 90, kParentShown = 50, kNoteShown = 160, kSummaryShown = 500;
constexpr std::uint32_t kViewMost = 500, kDoneMost = 200, kHitsMost = 300;

using Tasks = std::vector<tasks::Task>;

// The local day of a UTC stamp, or none when it does not read.
std::optional<std::int64_t> local_day(std::string_view stamp, std::int64_t offset) {
  const auto minutes = tasks::stamp_minutes(stamp);
  if (!minutes) return std::nullopt;
  return time_zone::wall_day_of_utc(*minutes, offset);
}

// Someday tasks pass, since only done and removed ones are ruled out. It narrows what range_tasks
// returns, a call that takes only two days and no filter.
bool open_top_level(const tasks::Task& task) {
  return !task.parent_id && task.status != "done" && task.status != "removed";
}

// Takes the list by value, so it can filter in place and return it. The plain function pointer
// accepts only lambdas that capture nothing.
Tasks kept(Tasks list, bool (*keep)(const tasks::Task&)) {
  std::erase_if(list, [&](const tasks::Task& task) { return !keep(task); });
  return list;
}

// Works on a copy of the filter, so one base with category and goal set can serve several views.
tasks::TaskList view(sqlite3* db, const tasks::ListFilter& base, const char* name, std::uint32_t limit,
                     const std::string& today) {
  tasks::ListFilter filter = base;
  filter.view = name;
  filter.limit = limit;
  return tasks::list_tasks(db, filter, today);
}

// No name, or an empty one, means no goal filter. A name that fits nothing throws instead of
// returning none, or a misspelt goal would silently widen the result to all goals.
std::optional<std::int64_t> goal_id_of(sqlite3* db, std::int64_t today, const std::optional<std::string>& name) {
  if (!name || name->empty()) return std::nullopt;
  return named("goal", "goals", *name, assistant_tools::goals(db, tasks::date_text(today), true));
}

std::optional<std::int64_t> category_id_of(const ToolEnv& env, const std::optional<std::string>& name) {
  if (!name || name->empty()) return std::nullopt;
  return category_named(env, *name);
}

// The floor at 0 comes before the cast, because a negative number cast to size_t would wrap to a
// huge offset.
std::size_t offset_of(const Args& args) { return std::size_t(std::max<std::int64_t>(0, args.uint("offset").value_or(0))); }

// An absent value leaves the key out of the row altogether, which keeps rows short; null_or is the
// counterpart for keys that must stay.
template <typename T>
void put_if(vx::json& row, const char* key, const std::optional<T>& value) {
  if (value) row[key] = *value;
}

vx::json null_or(const std::optional<std::string>& value) { return value ? vx::json(*value) : vx::json(nullptr); }

}  // namespace

// The shared shape of a task in the lists and in get_task. A length of zero is treated like none,
// and stepOf needs both the parent's id and its title.
vx::json row(const tasks::Task& task) {
  vx::json out = {{"id", task.id}, {"title", short_text(task.title, kTitleShown)}, {"status", task.status}};
  put_if(out, "due", task.due_date);
  put_if(out, "time", task.due_time);
  if (task.timebox_min && *task.timebox_min > 0) out["len"] = *task.timebox_min;
  put_if(out, "deadline", task.deadline_date);
  put_if(out, "deadlineTime", task.deadline_time);
  put_if(out, "category", task.category);
  put_if(out, "goal", task.goal);
  put_if(out, "priority", task.priority);
  if (task.parent_id && task.parent_title) out["stepOf"] = short_text(*task.parent_title, kParentShown);
  return out;
}

// Ids are read in descending order, so the first row is the latest note with text in it. A failed
// read counts as no note, so that an optional extra cannot fail the whole answer.
std::optional<std::string> completion_note(sqlite3* db, std::int64_t task_id) {
  try {
    sql::Statement select(db, "SELECT note FROM completion WHERE task_id = ?1 AND note <> '' ORDER BY id DESC LIMIT 1");
    select.bind(1, task_id);
    if (!select.step()) return std::nullopt;
    return short_text(select.text(0), kNoteShown);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Expects rows that already start at offset, while total counts the matches before paging. With
// total 60, offset 25 and 25 rows of which the budget lets 18 through, seen is 43 and more is 17,
// so the next call should use offset 43.
vx::json page(std::size_t budget, std::vector<vx::json> rows, std::size_t total, std::size_t offset,
              const vx::json& base) {
  std::size_t shown = std::min(rows.size(), kPageMost);
  // A single row is not measured and the loop stops at one, so an oversized row still goes out.
  // Otherwise the model could page forever without getting past it.
  if (rows.size() >= 2) {
    auto size_of = [&](std::size_t n) {
      // Measures the serialised rows in letters, not bytes, and leaves out the keys added around
      // them. Each try serialises the prefix again, which the cap of 25 rows keeps to 24 tries at
      // most.
      return utf8::length(vx::json(std::vector<vx::json>(rows.begin(), rows.begin() + std::ptrdiff_t(n))).dump());
    };
    while (shown > 1 && size_of(shown) > budget) --shown;
  }
  rows.resize(shown);
  const std::size_t seen = shown + offset;
  // The comparison before the subtraction matters because the counts are unsigned: an offset of
  // 100 with a total of 60 would otherwise wrap instead of giving 0.
  vx::json out = {{"total", total},
                  {"shown", shown},
                  {"offset", offset},
                  {"more", total > seen ? total - seen : 0},
                  {"rows", std::move(rows)}};
  // Keys from base go in last and replace any of the same name, so callers must avoid total,
  // shown, offset, more and rows unless they mean to override them.
  if (base.is_object())
    for (const auto& [key, value] : base.items()) out[key] = value;
  return out;
}

// Works in three steps: the days or the range pick a set of tasks, the remaining filters thin it
// out, and offset and limit cut the page. Names are resolved before any tasks are fetched, so a
// wrong one fails early.
vx::json list_tasks(const ToolEnv& env, const Args& args) {
  args.only({"range", "from", "to", "status", "category", "goal", "text", "limit", "offset"});
  const auto category = category_id_of(env, args.text("category"));
  const auto goal = goal_id_of(env.db, env.ctx.day, args.text("goal"));
  const std::string status = args.text("status").value_or("");
  if (!status.empty() && status != "todo" && status != "in_progress" && status != "waiting" && status != "someday" &&
      status != "done")
    throw vx::Failure("status must be todo, in_progress, waiting, someday or done.");
  const std::string text = args.text("text").value_or("");
  // The limit is pulled into 1 to 25, so 0 gives one row and 100 gives 25, the same ceiling that
  // page applies.
  const std::size_t limit = std::size_t(std::clamp<std::int64_t>(args.uint("limit").value_or(25), 1, 25));
  const std::size_t offset = offset_of(args);
  const auto from = args.date("from"), to = args.date("to");
  const std::string range = utf8::lower(args.text("range").value_or(""));

  const std::string today = tasks::date_text(env.ctx.day);
  tasks::ListFilter base;
  base.category_id = category;
  base.goal_id = goal;
  Tasks chosen;
  // Set when the tasks come from the done view; the rows below then get their completion day and
  // note.
  bool finished = false;
  // Explicit days win over range, which is then not even checked. One day alone stands for both
  // ends, so from without to means that single day, unlike search_completed, where a missing end
  // is open.
  if (from || to) {
    // A first day after the last finds nothing; the store would refuse the span.
    const std::string first = from ? *from : *to, last = to ? *to : *from;
    if (first <= last) chosen = kept(tasks::range_tasks(env.db, first, last), open_top_level);
  } else if (range.empty() || range == "all") {
    chosen = view(env.db, base, "all", kViewMost, today).rows;
  } else if (range == "today") {
    chosen = view(env.db, base, "today", kViewMost, today).rows;
  } else if (range == "overdue") {
    // The today view returns earlier tasks apart from its rows, and overdue reads only that part.
    chosen = view(env.db, base, "today", kViewMost, today).earlier;
  } else if (range == "tomorrow") {
    const std::string tomorrow = tasks::date_text(env.ctx.day + 1);
    chosen = kept(tasks::range_tasks(env.db, tomorrow, tomorrow), open_top_level);
  } else if (range == "this_week") {
    // With day 0 as Thursday 1 January 1970, (day + 3) % 7 counts the days since Monday. Day 0
    // gives 3, so sunday is 0 + 6 - 3 = 3, the 4th of January. On a Sunday the count is 6 and the
    // span is today alone. The added 7 covers negative days.
    const std::int64_t sunday = env.ctx.day + 6 - (((env.ctx.day + 3) % 7) + 7) % 7;
    chosen = kept(tasks::range_tasks(env.db, today, tasks::date_text(sunday)), open_top_level);
  } else if (range == "no_date") {
    // A task with only a deadline counts as dated, and someday tasks are left out because they
    // have a status of their own to ask for.
    chosen = kept(view(env.db, base, "all", kViewMost, today).rows, [](const tasks::Task& task) {
      return !task.due_date && !task.deadline_date && task.status != "someday";
    });
  } else if (range == "completed") {
    chosen = kept(view(env.db, base, "done", kDoneMost, today).rows, [](const tasks::Task& task) { return !task.parent_id; });
    finished = true;
  } else {
    throw vx::Failure("range must be today, tomorrow, this_week, overdue, no_date, all or completed.");
  }
  if (status == "done" && !finished) {
    chosen = kept(view(env.db, base, "done", kDoneMost, today).rows, [](const tasks::Task& task) { return !task.parent_id; });
    finished = true;
  }
  // Category and goal are tested again here because range_tasks was not given them. Comparing the
  // optionals also drops tasks that have no category or goal when one is asked for. Reminders go
  // too; list_reminders reports them.
  std::erase_if(chosen, [&](const tasks::Task& task) {
    return task.kind == "reminder" || (!status.empty() && task.status != status) ||
           (!text.empty() && !words_fit(task.title, text)) || (category && task.category_id != category) ||
           (goal && task.goal_id != goal);
  });
  std::vector<vx::json> rows;
  // The offset counts tasks after filtering, the same list that total is taken from. An offset
  // past the end gives no rows and no error.
  for (std::size_t i = offset; i < chosen.size() && rows.size() < limit; ++i) {
    const tasks::Task& task = chosen[i];
    vx::json one = row(task);
    // Notes are fetched only for rows on this page, which keeps it to at most 25 lookups. A stamp
    // that does not read leaves out both the day and the note.
    if ((finished || task.status == "done") && task.done_at)
      if (const auto day = local_day(*task.done_at, env.ctx.offset_min)) {
        one["doneOn"] = tasks::date_text(*day);
        if (const auto note = completion_note(env.db, task.id)) one["note"] = *note;
      }
    rows.push_back(std::move(one));
  }
  return page(env.budget, std::move(rows), chosen.size(), offset, {{"today", today}});
}

vx::json search_completed(const ToolEnv& env, const Args& args) {
  args.only({"text", "from", "to", "category", "goal", "limit", "offset"});
  const std::string text = args.text("text").value_or("");
  const auto category = category_id_of(env, args.text("category"));
  const auto goal = goal_id_of(env.db, env.ctx.day, args.text("goal"));
  const auto from = args.date("from"), to = args.date("to");
  const std::size_t offset = offset_of(args);
  const std::int64_t zone = env.ctx.offset_min;

  std::vector<tasks::CompletedHit> hits = tasks::search_completed(env.db, text, std::nullopt, category, zone, kHitsMost);
  // The word search is a fallback for when the whole text finds nothing; with no text at all there
  // are no words to try.
  if (hits.empty() && !text.empty()) {
    // Word by word: a task found by more of the words comes first, then the later completion.
    std::vector<tasks::CompletedHit> first;
    std::vector<assistant_tools::CountedHit> counted;
    for (const std::string& token : assistant_tools::key_tokens(text))
      for (auto& hit : tasks::search_completed(env.db, token, std::nullopt, category, zone, kHitsMost)) {
        // A task found again only raises its count, so it is listed once. If two words both find
        // task 7 and one finds task 9, the counts are 2 and 1.
        auto seen = std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.task_id == hit.task_id; });
        if (seen != counted.end()) {
          ++seen->count;
          continue;
        }
        // The id and stamp are taken before the hit is moved away on the next line. The two lists
        // grow together, which is why the lookup after sorting can rely on finding each id.
        counted.push_back({hit.task_id, hit.done_at, 1});
        first.push_back(std::move(hit));
      }
    assistant_tools::order_hits(counted);
    for (const auto& c : counted)
      hits.push_back(*std::find_if(first.begin(), first.end(), [&](const auto& h) { return h.task_id == c.task_id; }));
  }
  const auto first_day = from ? tasks::day_number(*from) : std::nullopt;
  const auto last_day = to ? tasks::day_number(*to) : std::nullopt;
  std::vector<vx::json> rows;
  for (const auto& hit : hits) {
    const auto day = local_day(hit.done_at, zone);
    // Both ends are inclusive and a missing end is open. A hit whose stamp does not read is
    // dropped even when no days were given, since its row needs a day.
    if (!day || (first_day && *day < *first_day) || (last_day && *day > *last_day)) continue;
    // The goal is read from the task itself, one lookup per hit, so this comes after the cheaper
    // day test. A hit whose task can no longer be loaded does not match.
    if (goal) {
      const auto task = tasks::get_task(env.db, hit.task_id);
      if (!task || task->goal_id != goal) continue;
    }
    vx::json one = {{"id", hit.task_id}, {"title", short_text(hit.title, kTitleShown)}, {"doneOn", tasks::date_text(*day)}};
    if (hit.note && !utf8::trim_white_space(*hit.note).empty()) one["note"] = short_text(*hit.note, kNoteShown);
    if (hit.category) one["category"] = *hit.category;
    rows.push_back(std::move(one));
  }
  // Taken before paging and before the budget cut, so that page can work out how many matches
  // remain.
  const std::size_t total = rows.size();
  std::vector<vx::json> shown;
  for (std::size_t i = offset; i < rows.size() && shown.size() < kPageMost; ++i) shown.push_back(std::move(rows[i]));
  return page(env.budget, std::move(shown), total, offset, vx::json::object());
}

// Removed tasks are answered as if they did not exist. The result starts from the shared row and
// adds the history of dates, the steps and the latest note.
vx::json get_task(const ToolEnv& env, const Args& args) {
  constexpr std::size_t kNotesShown = 600, kStepsMost = 30, kStepTitleShown = 60;
  args.only({"id"});
  const std::int64_t id = args.need_id();
  const auto task = tasks::get_task(env.db, id);
  if (!task || task->status == "removed") throw vx::Failure("There is no task with id " + std::to_string(id) + ".");
  const assistant_tools::DateFacts facts = assistant_tools::date_facts(env.db, *task, env.ctx);
  tasks::ListFilter filter;
  filter.view = "all";
  filter.parent_id = task->id;
  filter.limit = kStepsMost;
  vx::json steps = vx::json::array();
  for (const auto& step : tasks::list_tasks(env.db, filter, tasks::date_text(env.ctx.day)).rows)
    steps.push_back({{"id", step.id}, {"title", short_text(step.title, kStepTitleShown)}, {"status", step.status}});
  vx::json out = row(*task);
  out["notes"] = short_text(utf8::trim_white_space(task->notes), kNotesShown);
  out["created"] = tasks::date_text(facts.created);
  out["firstDate"] = facts.first ? vx::json(tasks::date_text(*facts.first)) : vx::json(nullptr);
  out["moved"] = facts.moved;
  out["slippedDays"] = facts.slipped_days;
  out["deadlineMoved"] = facts.deadline_moved;
  out["daysLate"] = facts.late ? vx::json(facts.days_late) : vx::json(nullptr);
  out["steps"] = std::move(steps);
  // Comes from the task's own count and not from the steps above, a list that stops at 30 and can
  // include steps in other states.
  out["openSteps"] = task->open_subtasks;
  if (task->done_at)
    if (const auto day = local_day(*task->done_at, env.ctx.offset_min)) out["doneOn"] = tasks::date_text(*day);
  // Looked up whatever the status is, so an open task that was completed before can still show the
  // note from that time.
  if (const auto note = completion_note(env.db, task->id)) out["note"] = *note;
  return out;
}

// The total that page reports is the number of tasks read, at most 60. The goal's full count is
// therefore passed as totalTasks, because a key named total would overwrite it.
vx::json get_goal(const ToolEnv& env, const Args& args) {
  constexpr std::size_t kGoalNameShown = 60;
  constexpr std::uint32_t kGoalTasksMost = 60;
  args.only({"id"});
  const std::int64_t id = args.need_id();
  const auto goal = goals::get_goal(env.db, id);
  if (!goal) throw vx::Failure("There is no goal with id " + std::to_string(id) + ".");
  const goals::GoalCounts counts = goals::counts(env.db, id);
  tasks::ListFilter filter;
  filter.goal_id = id;
  std::vector<vx::json> rows;
  for (const auto& task : view(env.db, filter, "all", kGoalTasksMost, tasks::date_text(env.ctx.day)).rows)
    rows.push_back(row(task));
  const std::size_t total = rows.size();
  return page(env.budget, std::move(rows), total, 0,
              {{"id", goal->id},
               {"name", short_text(goal->name, kGoalNameShown)},
               {"status", goal->status},
               {"finishBy", null_or(goal->finish_by)},
               {"done", counts.done},
               {"totalTasks", counts.total},
               {"openTasks", counts.open}});
}

// Inside a row, total is the number of tasks in that goal; the outer total is the number of goals.
// No offset is taken, so goals cut by the budget show up only in more.
vx::json list_goals(const ToolEnv& env) {
  constexpr std::size_t kGoalNameShown = 60;
  const goals::GoalList list = goals::list(env.db, tasks::date_text(env.ctx.day));
  std::vector<vx::json> rows;
  for (const auto& card : list.goals)
    rows.push_back({{"id", card.goal.id},
                    {"name", short_text(card.goal.name, kGoalNameShown)},
                    {"status", card.goal.status},
                    {"finishBy", null_or(card.goal.finish_by)},
                    {"daysLeft", card.days_left ? vx::json(*card.days_left) : vx::json(nullptr)},
                    {"done", card.counts.done},
                    {"total", card.counts.total},
                    {"open", card.counts.open}});
  const std::size_t total = rows.size();
  return page(env.budget, std::move(rows), total, 0, vx::json::object());
}

vx::json list_reminders(const ToolEnv& env) {
  const tasks::ReminderItems items = tasks::reminder_items(env.db, "all", env.ctx.now);
  std::vector<vx::json> rows;
  for (const auto& item : items.items)
    rows.push_back({{"id", item.task.id},
                    {"title", short_text(item.task.title, kTitleShown)},
                    {"summary", item.summary},
                    {"nextDate", null_or(item.next_date)},
                    {"nextTime", null_or(item.next_time)},
                    {"paused", item.task.paused}});
  const std::size_t total = rows.size();
  return page(env.budget, std::move(rows), total, 0, vx::json::object());
}

vx::json week_report(const ToolEnv& env, const Args& args) {
  args.only({"week"});
  const std::string week = args.text("week").value_or("");
  std::int64_t day = env.ctx.day;
  // The report is asked for by any day inside the week, so stepping back seven days lands on the
  // same weekday of the week before.
  if (week == "last") day -= 7;
  else if (!week.empty() && week != "this") throw vx::Failure("week must be this or last.");
  const goals::WeekReport report = goals::report_week(env.db, tasks::date_text(day), env.ctx.offset_min, env.ctx.now);
  // Stays null when the report names no busiest day, so the key is present either way.
  vx::json busiest = nullptr;
  if (report.busiest_day)
    busiest = {{"date", report.busiest_day->date}, {"weekday", report.busiest_day->weekday},
               {"count", report.busiest_day->count}};
  return {{"weekStart", report.week_start},
          {"weekEnd", report.week_end},
          {"scheduled", report.scheduled},
          {"done", report.done},
          {"movedToNextWeek", report.moved_to_next_week},
          {"dropped", report.dropped},
          {"stillOpen", report.still_open},
          {"plannedAhead", report.planned_ahead},
          {"loggedAfterwards", report.logged_afterwards},
          {"busiestDay", std::move(busiest)},
          {"summary", short_text(report.paragraph, kSummaryShown)}};
}

}  // namespace assistant_agent_tools
