/*
 * Converts goal-map offsets between JSON, an in-memory map and a row in the meta table. Both
 * directions pass through clean: save applies it before writing, and get applies it again after
 * the strict parse and the version check. They differ on bad data, since save throws while get
 * answers with an empty layout. An empty layout is kept as no row at all, so saving one goes
 * through reset. Reading, saving and resetting all require the goal to exist first.
 */
#include "tasks/map_layout.hpp"

#include <algorithm>
#include <cmath>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "protection/sql.hpp"
#include "tasks/goals.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks_services.hpp"

namespace map_layout {
namespace {

constexpr std::size_t kMostEntries = 2000;
constexpr double kLimit = 5000;
// Any number of 18 digits fits a signed 64-bit id, whose largest value has 19.
constexpr std::size_t kMostDigits = 18;

std::string key_of(std::int64_t goal_id) { return "map_layout_goal_" + std::to_string(goal_id); }

// Checks the form only: "t:42" passes, "t:" and "t:-1" do not. The length test must come first, as
// it makes the reads of key[0] and key[1] valid.
bool node_key(const std::string& key) {
  if (key == "root") return true;
  if (key.size() < 3 || key.size() > 2 + kMostDigits || key[1] != ':' || (key[0] != 't' && key[0] != 's'))
    return false;
  return std::all_of(key.begin() + 2, key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

double cleaned(double value) {
  // Must precede the clamp, which would let a NaN through.
  if (!std::isfinite(value)) throw vx::Failure(kNotSaved);
  // -2.5 becomes -3 and 7200.4 becomes 5000.
  return std::clamp(std::round(value), -kLimit, kLimit);  // std::round takes halves away from zero
}

void require_goal(sqlite3* db, std::int64_t goal_id) {
  if (!goals::get_goal(db, goal_id)) throw vx::Failure(goals::kGoalGone);
}

// Checks shape and type only; the limits on count, keys and range are left to clean.
MapLayout offsets_from(const vx::json& offsets) {
  if (!offsets.is_object()) throw json_read::Error(json_read::invalid_type(offsets, "a map"));
  MapLayout layout;
  for (const auto& [key, pair] : offsets.items()) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number())
      throw json_read::Error(json_read::invalid_type(pair, "a tuple of size 2"));
    layout.offsets[key] = {pair[0].get<double>(), pair[1].get<double>()};
  }
  return layout;
}

}  // namespace

MapLayout layout_from_json(const vx::json& value) {
  if (!value.is_object()) throw json_read::Error(json_read::invalid_type(value, "struct MapLayout"));
  const auto found = value.find("offsets");
  return found == value.end() ? MapLayout{} : offsets_from(*found);
}

vx::ordered_json layout_to_json(const MapLayout& layout) {
  vx::ordered_json offsets = vx::ordered_json::object();
  for (const auto& [key, pair] : layout.offsets)
    offsets[key] = {static_cast<std::int64_t>(pair.first), static_cast<std::int64_t>(pair.second)};
  vx::ordered_json out;
  out["offsets"] = std::move(offsets);
  return out;
}

// One bad entry refuses the whole layout; nothing is dropped silently.
MapLayout clean(const MapLayout& layout) {
  if (layout.offsets.size() > kMostEntries) throw vx::Failure(kNotSaved);
  MapLayout out;
  for (const auto& [key, pair] : layout.offsets) {
    if (!node_key(key)) throw vx::Failure(kNotSaved);
    out.offsets[key] = {cleaned(pair.first), cleaned(pair.second)};
  }
  return out;
}

MapLayout get(sqlite3* db, std::int64_t goal_id) {
  // Stands outside the try, so a missing goal is reported and not mistaken for an empty layout.
  require_goal(db, goal_id);
  const auto stored = tasks::meta_get(db, key_of(goal_id));
  if (!stored) return {};
  try {
    const vx::json value = json_read::parse_strict(*stored);
    // The key is tested before it is read, because [] on a const JSON object needs the key to be
    // there.
    if (!value.is_object() || !value.contains("v") || value["v"] != 1) return {};
    return clean(layout_from_json(value));
  } catch (const std::exception&) {
    return {};  // used whole or not at all
  }
}

// Returns the rounded and clamped layout, which is what a later get will give, and not the
// caller's input.
MapLayout save(sqlite3* db, std::int64_t goal_id, const MapLayout& layout) {
  require_goal(db, goal_id);
  const MapLayout tidy = clean(layout);
  if (tidy.offsets.empty()) {
    reset(db, goal_id);
    return {};
  }
  vx::ordered_json stored;
  stored["v"] = 1;
  stored["offsets"] = layout_to_json(tidy)["offsets"];
  sql::Statement write(db,
                       "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                       "excluded.value");
  write.bind(1, key_of(goal_id)).bind(2, stored.dump());
  write.run();
  return tidy;
}

void reset(sqlite3* db, std::int64_t goal_id) {
  require_goal(db, goal_id);
  try {
    sql::Statement(db, "DELETE FROM meta WHERE key = ?1").bind(1, key_of(goal_id)).run();
  } catch (const vx::Failure&) {
    throw vx::Failure(kNotSaved);
  }
}

}  // namespace map_layout
