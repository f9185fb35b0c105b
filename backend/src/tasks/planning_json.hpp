#pragma once
// Reading the fields of the planning records: a missing field takes its default, a null is accepted only where
// the value may be absent, and a list must be a list.
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/json_read.hpp"
#include "common/text_fields.hpp"

namespace planning_json {

// A list field read element by element; missing is the empty list, anything but an array (null too) is refused.
template <typename Reader>
auto list_at(const vx::json* field, Reader&& reader) {
  using Element = decltype(reader(std::declval<const vx::json&>()));
  std::vector<Element> out;
  if (!field) return out;
  if (!field->is_array()) throw json_read::Error(json_read::invalid_type(*field, "a sequence"));
  for (const vx::json& element : *field) out.push_back(reader(element));
  return out;
}

inline std::string text_at(const json_read::Fields& fields, std::size_t position, const char* key) {
  const vx::json* found = fields.find(position, key);
  return found ? json_read::text(*found) : std::string();
}
// A text a person writes on one line: no control character is kept.
inline std::string line_at(const json_read::Fields& fields, std::size_t position, const char* key) {
  return text_fields::one_line(text_at(fields, position, key));
}
inline std::optional<std::string> opt_text_at(const json_read::Fields& fields, std::size_t position,
                                              const char* key) {
  const vx::json* found = fields.find(position, key);
  return found ? json_read::opt_text(*found) : std::nullopt;
}
inline std::optional<std::int64_t> opt_integer_at(const json_read::Fields& fields, std::size_t position,
                                                  const char* key) {
  const vx::json* found = fields.find(position, key);
  return found ? json_read::opt_integer(*found) : std::nullopt;
}

}  // namespace planning_json
