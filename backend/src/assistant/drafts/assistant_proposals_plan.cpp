/*
 * Builds the plan for a day: up to three tasks to do today and the older ones to move to tomorrow.
 * plan_day ranks the open tasks of the today view, gives the best ones a start in the free time,
 * and lists what is left from earlier days as carried. The plan travels to and from JSON under
 * matching keys, and plan_steps flattens it into card lines with picks before carried ones. That
 * order is relied on when a line is edited by its index, so ticked_lines, which removes lines,
 * belongs after such edits.
 */
#include <algorithm>
#include <tuple>

#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/json_read.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_list.hpp"

namespace assistant_proposals {

namespace {

constexpr std::uint32_t kViewLimit = 500;
constexpr std::size_t kMostPicks = 3;
// Minutes since midnight: 540 is 09:00 and 1080 is 18:00. A task without a time box is given 30
// minutes when a gap is sought.
constexpr std::int64_t kDayStart = 540, kDayEnd = 1080, kQuarter = 15, kUnboxedMinutes = 30;

// The first bad item throws, so a list is read whole or not at all.
template <typename T, typename Reader>
std::vector<T> list_of(const vx::json& value, Reader read_one) {
  if (!value.is_array()) throw json_read::Error(json_read::invalid_type(value, "a sequence"));
  std::vector<T> out;
  for (const auto& item : value) out.push_back(read_one(item));
  return out;
}

// Leaves out subtasks, reminders and every status but these two, so a waiting or someday task is
// neither picked nor carried.
bool is_candidate(const tasks::Task& t) {
  return !t.parent_id && t.kind != "reminder" && (t.status == "todo" || t.status == "in_progress");
}

std::optional<std::int64_t> day_of(const std::optional<std::string>& date) {
  return date ? tasks::day_number(*date) : std::nullopt;
}

// Points into the task list it was made from, which must outlive it; a lower rank comes first.
struct Ranked {
  const tasks::Task* task;
  std::int64_t rank;
  std::string why;
};

// The first test that fits decides both tier and reason, so a task in progress with a missed
// deadline still says "In progress".
Ranked ranked(const tasks::Task& t, std::int64_t today) {
  const auto deadline = day_of(t.deadline_date);
  const auto due = day_of(t.due_date);
  std::int64_t tier = 5000000;
  std::string why = "Planned for today";
  if (t.status == "in_progress") {
    tier = 0;
    why = "In progress";
  } else if (deadline && *deadline <= today + 1) {
    // Takes in tomorrow, today and everything past.
    tier = 1000000;
    why = *deadline == today ? "Deadline today" : *deadline == today + 1 ? "Deadline tomorrow" : "Past its deadline";
  } else if (due && *due < today) {
    tier = 2000000;
    why = "Left from an earlier day";
  } else if (t.due_time) {
    // Only the tier changes; the reason stays "Planned for today".
    tier = 3000000;
  } else if (t.priority && *t.priority == "high") {
    tier = 4000000;
    why = "High priority";
  }
  // Within a tier the older due day wins, and no due day counts as today. With today at 20000, a
  // task with a deadline due two days ago gets 1199980, ahead of 1200000 for one due today. The
  // gaps of a million keep the day part from reaching the next tier.
  return {&t, tier + 10 * due.value_or(today), why};
}

std::string tasks_count(std::size_t n) { return n == 1 ? "1 task" : std::to_string(n) + " tasks"; }

// For 2 and 1 it reads "You have 2 tasks today and 1 from earlier."; with nothing in either list
// the line stays empty.
std::string summary(std::size_t today_count, std::size_t earlier_count) {
  if (today_count == 0 && earlier_count == 0) return "";
  if (earlier_count == 0) return "You have " + tasks_count(today_count) + " today. These look like the three.";
  return "You have " + tasks_count(today_count) + " today and " + std::to_string(earlier_count) +
         " from earlier. These look like the three.";
}

std::string without_was_due(std::string text) {
  constexpr std::string_view kWasDue = "Was due ";
  // The search resumes at the same spot because the rest of the text has moved up into it.
  for (auto at = text.find(kWasDue); at != std::string::npos; at = text.find(kWasDue, at)) text.erase(at, kWasDue.size());
  return text;
}

}  // namespace

vx::ordered_json to_json(const PlanPick& pick) {
  vx::ordered_json out = vx::ordered_json::object();
  out["taskId"] = pick.task_id;
  out["title"] = pick.title;
  // A missing start, length or reason is written as null, so its key is still there.
  out["start"] = vx::or_null(pick.start);
  out["minutes"] = vx::or_null(pick.minutes);
  out["why"] = vx::or_null(pick.why);
  out["included"] = pick.included;
  return out;
}

vx::ordered_json to_json(const PlanCarry& carry) {
  vx::ordered_json out = vx::ordered_json::object();
  out["taskId"] = carry.task_id;
  out["title"] = carry.title;
  out["was"] = carry.was;
  out["included"] = carry.included;
  return out;
}

vx::ordered_json to_json(const DayPlan& plan) {
  vx::ordered_json out = vx::ordered_json::object();
  out["picks"] = vx::ordered_json::array();
  for (const auto& pick : plan.picks) out["picks"].push_back(to_json(pick));
  out["carry"] = vx::ordered_json::array();
  for (const auto& carry : plan.carry) out["carry"].push_back(to_json(carry));
  out["line"] = plan.line;
  return out;
}

// A key that is absent keeps the default of PlanPick.
PlanPick plan_pick_from_json(const vx::json& value) {
  const json_read::Fields f(value, "PlanPick", 6);
  PlanPick out;
  if (auto* v = f.find(0, "taskId")) out.task_id = json_read::integer(*v);
  if (auto* v = f.find(1, "title")) out.title = json_read::text(*v);
  if (auto* v = f.find(2, "start")) out.start = json_read::opt_text(*v);
  if (auto* v = f.find(3, "minutes")) out.minutes = json_read::opt_integer(*v);
  if (auto* v = f.find(4, "why")) out.why = json_read::opt_text(*v);
  if (auto* v = f.find(5, "included")) out.included = json_read::boolean(*v);
  return out;
}

PlanCarry plan_carry_from_json(const vx::json& value) {
  const json_read::Fields f(value, "PlanCarry", 4);
  PlanCarry out;
  if (auto* v = f.find(0, "taskId")) out.task_id = json_read::integer(*v);
  if (auto* v = f.find(1, "title")) out.title = json_read::text(*v);
  if (auto* v = f.find(2, "was")) out.was = json_read::text(*v);
  if (auto* v = f.find(3, "included")) out.included = json_read::boolean(*v);
  return out;
}

DayPlan day_plan_from_json(const vx::json& value) {
  const json_read::Fields f(value, "DayPlan", 3);
  DayPlan out;
  if (auto* v = f.find(0, "picks")) out.picks = list_of<PlanPick>(*v, plan_pick_from_json);
  if (auto* v = f.find(1, "carry")) out.carry = list_of<PlanCarry>(*v, plan_carry_from_json);
  if (auto* v = f.find(2, "line")) out.line = json_read::text(*v);
  return out;
}

DayPlan plan_day(sqlite3* db, const reminders::Ctx& ctx) {
  const std::int64_t today = ctx.day;
  // The double remainder brings any minute into 0 to 1439, negative ones too: -30 becomes 1410.
  const std::int64_t now = ((ctx.minute % 1440) + 1440) % 1440;
  const std::string today_text = tasks::date_text(today);
  tasks::ListFilter filter;
  filter.view = "today";
  filter.limit = kViewLimit;
  const tasks::TaskList view = tasks::list_tasks(db, filter, today_text);

  std::vector<Ranked> candidates;
  for (const auto* list : {&view.rows, &view.earlier})
    for (const auto& t : *list)
      if (is_candidate(t)) candidates.push_back(ranked(t, today));
  std::stable_sort(candidates.begin(), candidates.end(), [](const Ranked& a, const Ranked& b) {
    const tasks::Task& x = *a.task;
    const tasks::Task& y = *b.task;
    // "99:99" sorts after every real time, so untimed tasks follow timed ones of equal rank. The
    // id comes last and settles what is still equal.
    return std::forward_as_tuple(a.rank, x.due_time.value_or("99:99"), x.sort, x.id) <
           std::forward_as_tuple(b.rank, y.due_time.value_or("99:99"), y.sort, y.id);
  });

  const auto busy = assistant_tools::busy_blocks(db, today_text);
  // Rounds up to the next quarter and never starts before 09:00: at 10:01, minute 601 becomes 615,
  // or 10:15, while 600 stays 600.
  std::int64_t search_from = std::max(kDayStart, (now + kQuarter - 1) / kQuarter * kQuarter);
  DayPlan plan;
  for (std::size_t i = 0; i < candidates.size() && i < kMostPicks; ++i) {
    const tasks::Task& t = *candidates[i].task;
    const bool boxed = t.timebox_min && *t.timebox_min > 0;
    const std::int64_t length = boxed ? *t.timebox_min : kUnboxedMinutes;
    // The minutes stay empty for a task without a box; the 30 assumed for the search is not shown
    // as its own.
    PlanPick pick{t.id, t.title, std::nullopt, boxed ? t.timebox_min : std::nullopt, candidates[i].why, true};
    // A time left from an earlier day does not count; such a task is given a free slot like an
    // untimed one.
    if (t.due_time && t.due_date == today_text) {
      // search_from is not moved here, so a late fixed time does not push the other picks behind
      // it.
      pick.start = t.due_time;  // its own time today stands, busy or not
    } else if (const auto gaps = assistant_tools::free_slots(busy, search_from, kDayEnd, length); !gaps.empty()) {
      pick.start = assistant_tools::clock_hm(gaps.front().first);
      // The next search begins where this pick ends, so two picks placed here cannot overlap: 615
      // with 30 minutes leads to 645. Without a gap the pick stays, with no start.
      search_from = gaps.front().first + length;
    }
    plan.picks.push_back(std::move(pick));
  }
  for (const auto& t : view.earlier) {
    const bool picked = std::any_of(plan.picks.begin(), plan.picks.end(), [&](const PlanPick& p) { return p.task_id == t.id; });
    // A task already picked for today must not also be moved to tomorrow.
    if (!is_candidate(t) || picked || !t.due_date) continue;
    plan.carry.push_back({t.id, t.title, without_was_due(assistant_tools::task_when(t, today)), true});
  }
  // Counts everything in the view, including tasks that could not be picked.
  plan.line = summary(view.rows.size(), view.earlier.size());
  return plan;
}

// Picks get today and their start, carried tasks get tomorrow and no time. Unticked lines are
// included with their tick off, so line numbers match the plan.
std::vector<assistant_resolver::Step> plan_steps(const DayPlan& plan, std::int64_t today) {
  std::vector<assistant_resolver::Step> steps;
  for (const auto& pick : plan.picks)
    steps.push_back({pick.title, tasks::date_text(today), pick.start, false, pick.included, pick.task_id});
  for (const auto& carry : plan.carry)
    steps.push_back({carry.title, tasks::date_text(today + 1), std::nullopt, false, carry.included, carry.task_id});
  return steps;
}

// Works on its own copy. Positions shift once lines are gone, so indexes taken from the full card
// no longer fit the result.
DayPlan ticked_lines(DayPlan plan) {
  std::erase_if(plan.picks, [](const PlanPick& p) { return !p.included; });
  std::erase_if(plan.carry, [](const PlanCarry& c) { return !c.included; });
  return plan;
}

}  // namespace assistant_proposals
