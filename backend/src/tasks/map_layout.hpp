#pragma once
// The person's offsets of a goal map's nodes from their computed places, kept per goal in the meta table under
// "map_layout_goal_<id>" as {"v":1,"offsets":{key:[x,y],…}}. A stored value is used whole or not at all: one
// that cannot be read is an empty layout, and the next save replaces it.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "common/json.hpp"

namespace map_layout {

struct MapLayout {
  std::map<std::string, std::pair<double, double>> offsets;  // keys in ascending byte order
  friend bool operator==(const MapLayout&, const MapLayout&) = default;
};

inline constexpr const char* kNotSaved = "That layout could not be saved.";

// From {"offsets":{…}} (a missing "offsets" is empty, other keys ignored); throws json_read::Error.
MapLayout layout_from_json(const vx::json& value);
vx::ordered_json layout_to_json(const MapLayout& layout);

// Whole numbers, halves away from zero, within -5000 to 5000; refuses (kNotSaved) more than 2000 entries, a key
// other than "root", "t:<id>" or "s:<id>", or a coordinate that is not finite.
MapLayout clean(const MapLayout& layout);
MapLayout get(sqlite3* db, std::int64_t goal_id);
MapLayout save(sqlite3* db, std::int64_t goal_id, const MapLayout& layout);
void reset(sqlite3* db, std::int64_t goal_id);

}  // namespace map_layout
