#pragma once
// Goals that group top-level tasks: what the task store needs of them.
#include <cstdint>
#include <string>

#include "common/json.hpp"

namespace goals {

struct GoalRef {
  std::int64_t id = 0;
  std::string name, uid, colour;
  friend bool operator==(const GoalRef&, const GoalRef&) = default;
};

inline vx::ordered_json goal_ref_to_json(const GoalRef& goal) {
  vx::ordered_json out;
  out["id"] = goal.id;
  out["name"] = goal.name;
  out["uid"] = goal.uid;
  out["colour"] = goal.colour;
  return out;
}

}  // namespace goals
