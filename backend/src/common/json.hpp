#pragma once
// JSON conventions: camelCase keys towards the front end, snake_case keys in the stores' own files.
#include <nlohmann/json.hpp>

namespace vx {
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
}  // namespace vx
