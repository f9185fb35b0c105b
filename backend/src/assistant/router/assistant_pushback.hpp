#pragma once
// The push-back state a change draft carries while the assistant argues against putting a task off.
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace assistant_pushback {

struct Ladder {
  std::uint32_t asked = 0, shown = 0;
  bool ended = false, relented = false;
  std::optional<std::string> said;
  friend bool operator==(const Ladder&, const Ladder&) = default;
};

// An object of the five keys in order, `said` null when absent.
vx::ordered_json to_json(const Ladder& ladder);
// From an object (missing keys at their defaults, other keys ignored) or an array of the five values; throws
// json_read::Error on any other value or a value of the wrong type.
Ladder ladder_from_json(const vx::json& value);

}  // namespace assistant_pushback
