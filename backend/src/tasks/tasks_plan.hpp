#pragma once
// The two planning tables beside the tasks: plan rows (a day or a week, its three and an if-then plan) and the
// weekly target. None of these operations opens a transaction: each runs inside whatever the caller has open,
// so a planning save can write its plan row in the same transaction as its task changes.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace tasks {

struct Plan {
  std::string kind, starts_on;
  std::optional<std::int64_t> top1, top2, top3;
  std::string ifthen_when, ifthen_then, created_at, updated_at;
  friend bool operator==(const Plan&, const Plan&) = default;
};

struct PlanInput {
  std::string kind, starts_on;
  std::optional<std::int64_t> top1, top2, top3;
  std::string ifthen_when, ifthen_then;
  friend bool operator==(const PlanInput&, const PlanInput&) = default;
};

struct Goal {
  std::string kind = "weekly_count";
  std::int64_t target = 0;
  bool active = true;
  std::string updated_at;
  friend bool operator==(const Goal&, const Goal&) = default;
};

// The row of that kind ("day" or "week", trimmed) and start date, or none; a date that is not real matches nothing.
std::optional<Plan> get_plan(sqlite3* db, std::string_view kind, std::string_view starts_on);
// Checks the input (kind, date, the three, the if-then halves), writes the row and gives it back as stored.
Plan set_plan(sqlite3* db, const PlanInput& input, std::string_view now);
std::optional<Goal> get_goal(sqlite3* db);
Goal set_goal(sqlite3* db, std::int64_t target, bool active, std::string_view now);

// The plan as `input` to set_plan, which writes exactly this row's three and halves again.
PlanInput plan_input_of(const Plan& plan);

// JSON forms, every key written in order. The readers take an object or an array of the values in order and
// throw json_read::Error.
vx::ordered_json plan_to_json(const Plan& plan);
vx::ordered_json plan_to_json(const std::optional<Plan>& plan);  // null for none
Plan plan_from_json(const vx::json& value);
PlanInput plan_input_from_json(const vx::json& value);
vx::ordered_json goal_to_json(const Goal& goal);
vx::ordered_json goal_to_json(const std::optional<Goal>& goal);

}  // namespace tasks
