#pragma once
// Reading one text member out of a JSON value that came from a store or a window and may have any shape.
#include <string>

#include "common/json.hpp"

namespace vx {

// The member's text when the value is an object holding a string under the key, else the empty text.
inline std::string text_at(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace vx
