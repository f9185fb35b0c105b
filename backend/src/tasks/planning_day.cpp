// The day save: what becomes of the tasks left from earlier days, today's three with their starts and time
// boxes, and the if-then plan; with the checks and the plan-row write the other saves share.
#include <algorithm>
#include <array>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/planning.hpp"
#include "tasks/planning_json.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_status.hpp"

namespace planning {
namespace {

// Reads a day save from JSON, checks the whole of it against the stored tasks and only then starts
// writing. save_day does both inside whole_save: check_day first, then a receipt started from the
// planning memory, then the carried tasks, the stars of tasks not picked, the picks and the plan
// row, in that order. Each step puts the earlier state into the receipt before it changes
// anything, so a throw midway can hand take_back a receipt that covers what was written. The
// functions below the anonymous namespace work without a DaySave; the evening save calls
// open_top_level too.
constexpr std::size_t kMostPicks = 3;
constexpr std::size_t kHalfLimit = 200;

// A reader hands Fields both the index and the name of a key, so the order here must match the
// positions used in the reading functions.
constexpr std::array<const char*, 4> kDayKeys = {"carried", "three", "ifthenWhen", "ifthenThen"};
constexpr std::array<const char*, 3> kCarryKeys = {"taskId", "action", "to"};
constexpr std::array<const char*, 3> kPickKeys = {"taskId", "start", "minutes"};

// The same test as open_top_level, in SQL: an open status, no parent, not a reminder. Change both
// together, or a task could be picked that unstar_others would not find later.
constexpr const char* kStarredOpen =
    "SELECT id FROM task WHERE starred = 1 AND parent_id IS NULL AND status IN ('todo','in_progress','waiting') "
    "AND kind <> 'reminder'";

// A missing id becomes 0 instead of failing here; check_day then looks it up like any other id,
// and open_top_level refuses it if there is no such task.
std::int64_t integer_or_zero(const json_read::Fields& fields, std::size_t at, const char* key) {
  const vx::json* found = fields.find(at, key);
  return found ? json_read::integer(*found) : 0;
}

Carry carry_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "Carry", kCarryKeys.size());
  return {integer_or_zero(fields, 0, kCarryKeys[0]), planning_json::text_at(fields, 1, kCarryKeys[1]),
          planning_json::opt_text_at(fields, 2, kCarryKeys[2])};
}

Pick pick_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "Pick", kPickKeys.size());
  return {integer_or_zero(fields, 0, kPickKeys[0]), planning_json::opt_text_at(fields, 1, kPickKeys[1]),
          planning_json::opt_integer_at(fields, 2, kPickKeys[2])};
}

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Steps before any write: every carried entry, then every pick, then the if-then plan.
std::pair<std::string, std::string> check_day(sqlite3* db, const DaySave& input, const std::string& today) {
  // The sizes come first, so an overlong list is refused before a task is looked up.
  if (input.three.size() > kMostPicks) throw vx::Failure("Three is the most.");
  if (input.carried.size() > kMostLines) throw vx::Failure(kTooManyLines);
  std::vector<std::int64_t> carried, leaving;
  for (const Carry& carry : input.carried) {
    // The same task listed twice could be both moved and let go, so a repeat is refused even when
    // both entries ask for the same thing.
    if (contains(carried, carry.task_id)) throw vx::Failure(kSameTask);
    carried.push_back(carry.task_id);
    open_top_level(db, carry.task_id);
    // write_carried trims the action the same way; if only one of them did, " keep " would pass
    // the check and then be handled as a change.
    const std::string_view action = utf8::trim_white_space(carry.action);
    if (action == "let_go") {
      leaving.push_back(carry.task_id);
    } else if (action == "move") {
      const auto to = clean_date(carry.to);
      // This compares text, so both dates must be in the one form where later days sort higher.
      // Today itself is refused; tomorrow is the first day that passes.
      if (!to || *to <= today) throw vx::Failure("Pick a later day.");
      leaving.push_back(carry.task_id);
    } else if (action != "keep") {
      throw vx::Failure("That is not something a task can be asked to do.");
    }
  }
  std::vector<std::int64_t> picked;
  for (const Pick& pick : input.three) {
    if (contains(picked, pick.task_id)) throw vx::Failure(kSameTask);
    picked.push_back(pick.task_id);
    open_top_level(db, pick.task_id);
    // A task that was kept may still be picked. One moved or let go may not, since write_pick runs
    // after write_carried and would star it again.
    if (contains(leaving, pick.task_id))
      throw vx::Failure("A task that was moved or let go cannot be one of today's three.");
    // The results are dropped: these calls matter only for the values they refuse while nothing is
    // written yet.
    clean_time(pick.start);
    tasks::clean_timebox(pick.minutes);
  }
  return clean_ifthen(input.ifthen_when, input.ifthen_then);
}

// Sets the star and leaves the other fields of the patch unset, for the caller to fill in where
// needed.
tasks::TaskPatch patch_of_star(bool starred) {
  tasks::TaskPatch patch;
  patch.starred = starred;
  return patch;
}

// Keeping a task writes nothing and adds nothing to the receipt. Moving takes the star off and
// sets the new date; letting go takes the star off and then sets the status to someday.
void write_carried(sqlite3* db, const reminders::Ctx& ctx, Receipt& receipt, const Carry& carry) {
  const std::string_view action = utf8::trim_white_space(carry.action);
  if (action == "keep") return;
  receipt.remember(db, carry.task_id);
  tasks::TaskPatch patch = patch_of_star(false);
  // check_day has already refused a move without a later day, so a date is present here.
  if (action == "move") patch.due_date = clean_date(carry.to);
  tasks::update_task(db, carry.task_id, patch, ctx.now, ctx.offset_min, false);
  if (action == "let_go") tasks::set_status_as(db, carry.task_id, "someday", ctx.now, false, true);
}

void unstar_others(sqlite3* db, const reminders::Ctx& ctx, Receipt& receipt, const std::vector<std::int64_t>& picks) {
  std::vector<std::int64_t> starred;
  // The ids are collected before the first update, because the updates change the very column this
  // query filters on. A kept task that was not picked also loses its star here.
  sql::Statement select(db, kStarredOpen);
  while (select.step()) starred.push_back(select.integer(0));
  for (std::int64_t id : starred) {
    if (contains(picks, id)) continue;
    receipt.remember(db, id);
    tasks::update_task(db, id, patch_of_star(false), ctx.now, ctx.offset_min, false);
  }
}

void write_pick(sqlite3* db, const reminders::Ctx& ctx, Receipt& receipt, const Pick& pick, const std::string& today) {
  const tasks::Task task = receipt.remember(db, pick.task_id);
  const auto start = clean_time(pick.start);
  tasks::TaskPatch patch = pick_patch(task, today, start, pick.minutes);
  // Must follow pick_patch, since the reminder depends on the due time that patch gives.
  if (const auto reminder = start_reminder(db, ctx, task, patch)) {
    patch.reminder = *reminder;
    receipt.reminder_added.push_back(task.id);
  }
  tasks::update_task(db, task.id, patch, ctx.now, ctx.offset_min, false);
  // Looks at the time from before the update. A task due at 14:00 and started at 09:00 stays due
  // at 14:00, its time box begins at 09:00, and its id is listed here.
  if (start && task.due_time && *task.due_time != *start) receipt.own_time_kept.push_back(task.id);
}

}  // namespace

// Absent fields become empty lists and empty text. A save without picks is therefore valid, and it
// takes the star off every starred open top-level task.
DaySave day_save_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "DaySave", kDayKeys.size());
  return {planning_json::list_at(fields.find(0, kDayKeys[0]), carry_from_json),
          planning_json::list_at(fields.find(1, kDayKeys[1]), pick_from_json),
          planning_json::line_at(fields, 2, kDayKeys[2]), planning_json::line_at(fields, 3, kDayKeys[3])};
}

std::pair<std::string, std::string> clean_ifthen(std::string_view when, std::string_view then) {
  const std::string_view w = utf8::trim_white_space(when), t = utf8::trim_white_space(then);
  // Two empty halves mean no plan and pass. Emptiness is tested after trimming, so a half of
  // spaces alone counts as missing.
  if (w.empty() != t.empty()) throw vx::Failure("An if-then plan needs both halves.");
  if (utf8::length(w) > kHalfLimit || utf8::length(t) > kHalfLimit)
    throw vx::Failure("That is too long to keep with one plan.");
  return {std::string(w), std::string(t)};
}

// A missing task, a sub-task and a task in another status all give the same message; a reminder
// has its own.
tasks::Task open_top_level(sqlite3* db, std::int64_t id) {
  const auto task = tasks::get_task(db, id);
  if (!task || task->parent_id) throw vx::Failure(kNotOpen);
  if (task->status != "todo" && task->status != "in_progress" && task->status != "waiting")
    throw vx::Failure(kNotOpen);
  if (task->kind == "reminder") throw vx::Failure("That is a reminder, not a task.");
  return *task;
}

void set_week_or_day_plan(sqlite3* db, std::string_view now, Receipt& receipt, std::string_view kind,
                          std::string_view starts_on, const std::vector<std::int64_t>& ids, std::string_view when,
                          std::string_view then) {
  // The row is read before set_plan replaces it, so the receipt holds the former plan.
  receipt.plan = PlanBefore{std::string(kind), std::string(starts_on), tasks::get_plan(db, kind, starts_on)};
  tasks::PlanInput input{std::string(kind), std::string(starts_on), std::nullopt, std::nullopt, std::nullopt,
                         std::string(when), std::string(then)};
  // With fewer than three ids the remaining tops stay empty; ids after the third are not stored.
  if (ids.size() > 0) input.top1 = ids[0];
  if (ids.size() > 1) input.top2 = ids[1];
  if (ids.size() > 2) input.top3 = ids[2];
  tasks::set_plan(db, input, now);
}

tasks::TaskPatch pick_patch(const tasks::Task& task, std::string_view today, const std::optional<std::string>& start,
                            std::optional<std::int64_t> minutes) {
  tasks::TaskPatch patch = patch_of_star(true);
  // Without a start only the star is set, and the minutes are ignored.
  if (!start) return patch;
  // With a start of 09:00, a task due tomorrow keeps its date and time and gains only the time
  // box. One due yesterday moves to today, and takes 09:00 as its due time only if it had none.
  const bool due_later = task.due_date && *task.due_date > today;
  if (!due_later) {
    if (!task.due_date || *task.due_date < today) patch.due_date = std::optional<std::string>(today);
    if (!task.due_time) patch.due_time = std::optional<std::string>(*start);
  }
  patch.timebox_start = std::optional<std::string>(*start);
  if (minutes) patch.timebox_min = std::optional<std::int64_t>(*minutes);
  return patch;
}

std::optional<std::string> start_reminder(sqlite3* db, const reminders::Ctx& ctx, const tasks::Task& task,
                                          const tasks::TaskPatch& patch) {
  // The outer optional says whether the patch touches the due time, the inner one whether it holds
  // a value. A task that keeps its own time therefore gets no reminder here.
  if (!ctx.remind_at_task_time || !patch.due_time || !*patch.due_time) return std::nullopt;
  // The date the task will have after the update: the patch's if it sets one, otherwise the task's
  // own.
  const std::optional<std::string> date = patch.due_date ? *patch.due_date : task.due_date;
  if (tasks::default_reminder(std::nullopt, true, date, *patch.due_time, ctx.now_min, ctx.offset_min) != "at_time")
    return std::nullopt;
  const auto detail = tasks::get_detail(db, task.id);
  for (const auto& reminder : detail.reminders) {
    // One reminder with an offset that has not fired yet is enough; those already fired do not
    // stand in the way.
    if (reminder.offset_min && !reminder.fired_at) return std::nullopt;
  }
  return "at_time";
}

Receipt save_day(sqlite3* db, const reminders::Ctx& ctx, const DaySave& input) {
  return whole_save(db, [&] {
    const std::string today = tasks::date_text(ctx.day);
    const auto [when, then] = check_day(db, input, today);
    std::vector<std::int64_t> picks;
    for (const Pick& pick : input.three) picks.push_back(pick.task_id);

    Receipt receipt = Receipt::starting_from(Memory::load(db));
    try {
      for (const Carry& carry : input.carried) write_carried(db, ctx, receipt, carry);
      unstar_others(db, ctx, receipt, picks);
      for (const Pick& pick : input.three) write_pick(db, ctx, receipt, pick, today);
      set_week_or_day_plan(db, ctx.now, receipt, "day", today, picks, when, then);
    } catch (const std::exception& error) {
      take_back(db, ctx, receipt, error.what());
    }
    return settle(db, ctx, receipt, Card::morning, std::nullopt);
  });
}

}  // namespace planning
