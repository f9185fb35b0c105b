#pragma once
// JSON conventions: camelCase keys towards the front end, snake_case keys in the stores' own files.
#include <nlohmann/json.hpp>

#include <optional>

namespace vx {
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// An optional value as written out: the value, or null.
template <typename T>
ordered_json or_null(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}
}  // namespace vx
