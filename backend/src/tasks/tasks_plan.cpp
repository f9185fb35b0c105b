/*
 * Validates and stores plan rows and the weekly_count goal row, reads them back, and converts both
 * to JSON. A save checks its input, upserts on the table's key, then returns the row read back
 * from the table, so the caller sees what is really stored. In set_plan the checks all come before
 * the write, so refused input leaves the old row as it was. The plan readers share one key table
 * in which a key's position is also its place in the array form.
 */
#include "tasks/tasks_plan.hpp"

#include <array>
#include <vector>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_record.hpp"

namespace tasks {
namespace {

// Applied to each half after trimming, so white space around the text does not count toward it.
constexpr std::size_t kHalfLimit = 200;
// Order is part of the format: readers pass an index for the array slot and take the key name from
// the same index. PlanInput uses the first seven, so the two stamps must stay at the end.
constexpr std::array<const char*, 9> kPlanKeys = {"kind",       "startsOn",   "top1",      "top2",     "top3",
                                                  "ifthenWhen", "ifthenThen", "createdAt", "updatedAt"};

constexpr const char* kSelectPlan =
    "SELECT kind, starts_on, top1, top2, top3, ifthen_when, ifthen_then, created_at, updated_at FROM plan "
    "WHERE kind = ?1 AND starts_on = ?2";
// ?8 fills both stamps on insert, but created_at is missing from the update list. A plan saved at
// 09:00 and again at 10:00 keeps 09:00 as created and gets 10:00 as updated.
constexpr const char* kWritePlan =
    "INSERT INTO plan (kind, starts_on, top1, top2, top3, ifthen_when, ifthen_then, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8) ON CONFLICT(kind, starts_on) DO UPDATE SET top1 = excluded.top1, "
    "top2 = excluded.top2, top3 = excluded.top3, ifthen_when = excluded.ifthen_when, "
    "ifthen_then = excluded.ifthen_then, updated_at = excluded.updated_at";
constexpr const char* kWriteGoal =
    "INSERT INTO goal (kind, target, active, updated_at) VALUES ('weekly_count', ?1, ?2, ?3) ON CONFLICT(kind) "
    "DO UPDATE SET target = excluded.target, active = excluded.active, updated_at = excluded.updated_at";

// A task may be one of the three unless it is gone, removed or a reminder item; each of the three only once.
void check_three(sqlite3* db, const PlanInput& input) {
  std::vector<std::int64_t> seen;
  for (const auto& top : {input.top1, input.top2, input.top3}) {
    // Empty slots are skipped, so gaps are allowed and two empty slots are not duplicates: 5,
    // none, 7 passes, while 5, none, 5 is refused.
    if (!top) continue;
    for (std::int64_t earlier : seen) {
      if (earlier == *top) throw vx::Failure("Each of the three is a different task.");
    }
    seen.push_back(*top);
    const auto task = get_task(db, *top);
    if (!task) throw vx::Failure("That task no longer exists.");
    // Only removed is refused here; a task that is already done may still be one of the three.
    if (task->status == "removed") throw vx::Failure("That task was removed. Restore it first.");
    if (task->kind == "reminder") throw vx::Failure("A reminder cannot be one of today's three.");
  }
}

std::pair<std::string, std::string> clean_if_then(std::string_view when, std::string_view then) {
  const std::string_view w = utf8::trim_white_space(when), t = utf8::trim_white_space(then);
  // True when exactly one half is empty after trimming: "after lunch" with "  " is refused, while
  // two blank halves pass and are stored as empty strings.
  if (w.empty() != t.empty()) throw vx::Failure("An if-then plan needs both halves.");
  check_len(w, kHalfLimit);
  check_len(t, kHalfLimit);
  return {std::string(w), std::string(t)};
}

const vx::json& field_or_null(const json_read::Fields& fields, std::size_t at) {
  // Static because the function returns a reference, which must outlive the call. A missing key
  // then reads just like an explicit null.
  static const vx::json null_value;
  const vx::json* found = fields.find(at, kPlanKeys[at]);
  return found ? *found : null_value;
}

std::string text_or_empty(const json_read::Fields& fields, std::size_t at) {
  const vx::json* found = fields.find(at, kPlanKeys[at]);
  return found ? json_read::text(*found) : std::string();
}

}  // namespace

std::optional<Plan> get_plan(sqlite3* db, std::string_view kind, std::string_view starts_on) {
  const std::string cleaned = clean_kind(kind);
  sql::Statement select(db, kSelectPlan);
  // The date is trimmed but not checked here, so a malformed one ends as no row, not as a failure.
  select.bind(1, cleaned).bind(2, utf8::trim_white_space(starts_on));
  if (!select.step()) return std::nullopt;
  return Plan{select.text(0),
              select.text(1),
              select.optional_integer(2),
              select.optional_integer(3),
              select.optional_integer(4),
              select.text(5),
              select.text(6),
              select.text(7),
              select.text(8)};
}

Plan set_plan(sqlite3* db, const PlanInput& input, std::string_view now) {
  check_now(now);
  const std::string kind = clean_kind(input.kind);
  // The cleaned date is used for both the write and the read-back; with the raw text the two could
  // name different rows.
  const auto date = clean_date(input.starts_on);
  if (!date) throw vx::Failure("That date is not a real date.");
  check_three(db, input);
  const auto [when, then] = clean_if_then(input.ifthen_when, input.ifthen_then);
  sql::Statement write(db, kWritePlan);
  // A save replaces the whole set: a slot left empty in the input clears what the row held.
  write.bind(1, kind).bind(2, *date).bind(3, input.top1).bind(4, input.top2).bind(5, input.top3);
  write.bind(6, when).bind(7, then).bind(8, now);
  write.run();
  // Read back because on an update the stored created_at is older than now and is known only to
  // the table.
  auto stored = get_plan(db, kind, *date);
  if (!stored) throw vx::Failure("The plan was not saved.");
  return *stored;
}

std::optional<Goal> get_goal(sqlite3* db) {
  sql::Statement select(db, "SELECT kind, target, active, updated_at FROM goal WHERE kind = 'weekly_count'");
  if (!select.step()) return std::nullopt;
  return Goal{select.text(0), select.integer(1), select.integer(2) != 0, select.text(3)};
}

Goal set_goal(sqlite3* db, std::int64_t target, bool active, std::string_view now) {
  check_now(now);
  // Both ends are allowed, and the range holds for an inactive goal too: 0 and 1001 are refused
  // even when active is false.
  if (target < 1 || target > 1000) throw vx::Failure("A weekly goal is between 1 and 1000 tasks.");
  // Unlike set_plan, this write opens its own transaction, and it commits only once the row has
  // been read back.
  sql::WriteTransaction transaction(db);
  sql::Statement write(db, kWriteGoal);
  write.bind(1, target).bind(2, std::int64_t(active ? 1 : 0)).bind(3, now);
  write.run();
  auto stored = get_goal(db);
  if (!stored) throw vx::Failure("The goal was not saved.");
  transaction.commit();
  return *stored;
}

PlanInput plan_input_of(const Plan& plan) {
  // The stamps are dropped: set_plan takes updated_at from its own now and keeps the stored
  // created_at.
  return {plan.kind, plan.starts_on, plan.top1, plan.top2, plan.top3, plan.ifthen_when, plan.ifthen_then};
}

vx::ordered_json plan_to_json(const Plan& plan) {
  vx::ordered_json out;
  out["kind"] = plan.kind;
  out["startsOn"] = plan.starts_on;
  out["top1"] = vx::or_null(plan.top1);
  out["top2"] = vx::or_null(plan.top2);
  out["top3"] = vx::or_null(plan.top3);
  out["ifthenWhen"] = plan.ifthen_when;
  out["ifthenThen"] = plan.ifthen_then;
  out["createdAt"] = plan.created_at;
  out["updatedAt"] = plan.updated_at;
  return out;
}

vx::ordered_json plan_to_json(const std::optional<Plan>& plan) {
  return plan ? plan_to_json(*plan) : vx::ordered_json(nullptr);
}

Plan plan_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "Plan", kPlanKeys.size());
  auto required = [&](std::size_t at) { return json_read::text(fields.require(at, kPlanKeys[at])); };
  Plan plan;
  plan.kind = required(0);
  plan.starts_on = required(1);
  // The three may be absent; the other six keys must be present.
  plan.top1 = json_read::opt_integer(field_or_null(fields, 2));
  plan.top2 = json_read::opt_integer(field_or_null(fields, 3));
  plan.top3 = json_read::opt_integer(field_or_null(fields, 4));
  plan.ifthen_when = required(5);
  plan.ifthen_then = required(6);
  plan.created_at = required(7);
  plan.updated_at = required(8);
  return plan;
}

PlanInput plan_input_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "PlanInput", 7);
  PlanInput input;
  input.kind = json_read::text(fields.require(0, kPlanKeys[0]));
  input.starts_on = json_read::text(fields.require(1, kPlanKeys[1]));
  input.top1 = json_read::opt_integer(field_or_null(fields, 2));
  input.top2 = json_read::opt_integer(field_or_null(fields, 3));
  input.top3 = json_read::opt_integer(field_or_null(fields, 4));
  // Here the halves may be left out as well, so an object with just kind and startsOn gives a plan
  // with no tasks and no if-then. Rules on content are left to set_plan.
  input.ifthen_when = text_or_empty(fields, 5);
  input.ifthen_then = text_or_empty(fields, 6);
  return input;
}

vx::ordered_json goal_to_json(const Goal& goal) {
  vx::ordered_json out;
  out["kind"] = goal.kind;
  out["target"] = goal.target;
  out["active"] = goal.active;
  out["updatedAt"] = goal.updated_at;
  return out;
}

vx::ordered_json goal_to_json(const std::optional<Goal>& goal) {
  return goal ? goal_to_json(*goal) : vx::ordered_json(nullptr);
}

}  // namespace tasks
