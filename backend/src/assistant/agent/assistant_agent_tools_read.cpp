// The read tools' shared pieces (a task row, the newest completion note, the page that holds a result within the
// row budget) and the reads that stand on them alone: the reminder items and the week's numbers.
#include "assistant/agent/assistant_agent_tools.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/goals_views.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_items.hpp"

namespace assistant_agent_tools {
namespace {

constexpr std::size_t kPageMost = 25, kTitleShown = 90, kParentShown = 50, kNoteShown = 160, kSummaryShown = 500;

template <typename T>
void put_if(vx::json& row, const char* key, const std::optional<T>& value) {
  if (value) row[key] = *value;
}

vx::json null_or(const std::optional<std::string>& value) { return value ? vx::json(*value) : vx::json(nullptr); }

}  // namespace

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

vx::json page(std::size_t budget, std::vector<vx::json> rows, std::size_t total, std::size_t offset,
              const vx::json& base) {
  std::size_t shown = std::min(rows.size(), kPageMost);
  if (rows.size() >= 2) {
    auto size_of = [&](std::size_t n) {
      return utf8::length(vx::json(std::vector<vx::json>(rows.begin(), rows.begin() + std::ptrdiff_t(n))).dump());
    };
    while (shown > 1 && size_of(shown) > budget) --shown;
  }
  rows.resize(shown);
  const std::size_t seen = shown + offset;
  vx::json out = {{"total", total},
                  {"shown", shown},
                  {"offset", offset},
                  {"more", total > seen ? total - seen : 0},
                  {"rows", std::move(rows)}};
  if (base.is_object())
    for (const auto& [key, value] : base.items()) out[key] = value;
  return out;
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
  if (week == "last") day -= 7;
  else if (!week.empty() && week != "this") throw vx::Failure("week must be this or last.");
  const goals::WeekReport report = goals::report_week(env.db, tasks::date_text(day), env.ctx.offset_min, env.ctx.now);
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
