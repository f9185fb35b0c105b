#include "common/json_read.hpp"

#include <fmt/format.h>

#include <limits>

namespace json_read {

std::string describe(const vx::json& v) {
  switch (v.type()) {
    case vx::json::value_t::null: return "null";
    case vx::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case vx::json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case vx::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case vx::json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case vx::json::value_t::string: return fmt::format("string {}", v.dump());
    case vx::json::value_t::array: return "sequence";
    case vx::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const vx::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const vx::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

std::string text(const vx::json& value) {
  if (!value.is_string()) throw Error(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::int64_t integer(const vx::json& value) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      throw Error(invalid_value(value, "i64"));
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (!value.is_number_integer()) throw Error(invalid_type(value, "i64"));
  return value.get<std::int64_t>();
}

bool boolean(const vx::json& value) {
  if (!value.is_boolean()) throw Error(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::optional<std::string> opt_text(const vx::json& value) {
  if (value.is_null()) return std::nullopt;
  return text(value);
}

std::optional<std::int64_t> opt_integer(const vx::json& value) {
  if (value.is_null()) return std::nullopt;
  return integer(value);
}

std::optional<bool> opt_boolean(const vx::json& value) {
  if (value.is_null()) return std::nullopt;
  return boolean(value);
}

Fields::Fields(const vx::json& value, std::string_view record_name, std::size_t count) : value_(value) {
  if (!value.is_object() && !value.is_array()) throw Error(invalid_type(value, fmt::format("struct {}", record_name)));
  if (value.is_array() && value.size() > count)
    throw Error(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
}

const vx::json* Fields::find(std::size_t position, const char* key) const {
  if (value_.is_array()) return position < value_.size() ? &value_[position] : nullptr;
  auto found = value_.find(key);
  return found == value_.end() ? nullptr : &*found;
}

const vx::json& Fields::require(std::size_t position, const char* key) const {
  if (const vx::json* found = find(position, key)) return *found;
  throw Error(fmt::format("missing field `{}`", key));
}

}  // namespace json_read
