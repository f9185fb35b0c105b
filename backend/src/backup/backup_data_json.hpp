#pragma once
// Typed reads of a backup payload's JSON over the shared strict readers of common/json_read. Every mismatch
// throws Damaged: the person is told the backup is damaged, never what the JSON reader thought of it.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "backup/base/backup_crypto.hpp"
#include "common/json.hpp"
#include "common/json_read.hpp"

namespace backup_data::json_in {

[[noreturn]] inline void bad() { throw backup_crypto::BackupError::damaged(); }

// Runs one of the shared strict readers and gives Damaged for its mismatch.
template <typename Read>
auto damaged_unless(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const json_read::Error&) {
    bad();
  }
}

// One JSON value and nothing after it but white space; a key given twice anywhere is refused.
inline vx::json parse_payload(std::span<const std::uint8_t> payload) {
  return damaged_unless([&] {
    return json_read::parse_strict({reinterpret_cast<const char*>(payload.data()), payload.size()});
  });
}

inline const vx::json& object(const vx::json& value) {
  if (!value.is_object()) bad();
  return value;
}
inline const vx::json& array(const vx::json& value) {
  if (!value.is_array()) bad();
  return value;
}
inline const vx::json* find(const vx::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
inline const vx::json& require(const vx::json& object, const char* key) {
  auto found = find(object, key);
  if (!found) bad();
  return *found;
}

inline std::string text(const vx::json& value) { return damaged_unless([&] { return json_read::text(value); }); }
inline std::int64_t integer(const vx::json& value) {
  return damaged_unless([&] { return json_read::integer(value); });
}
inline std::uint64_t unsigned_integer(const vx::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  const std::int64_t signed_value = integer(value);
  if (signed_value < 0) bad();
  return std::uint64_t(signed_value);
}
inline std::uint32_t u32(const vx::json& value) {
  auto v = unsigned_integer(value);
  if (v > std::numeric_limits<std::uint32_t>::max()) bad();
  return std::uint32_t(v);
}
inline bool boolean(const vx::json& value) { return damaged_unless([&] { return json_read::boolean(value); }); }
inline double real(const vx::json& value) {
  if (!value.is_number()) bad();
  return value.get<double>();
}

inline std::string req_text(const vx::json& o, const char* key) { return text(require(o, key)); }
inline std::int64_t req_int(const vx::json& o, const char* key) { return integer(require(o, key)); }
inline bool req_bool(const vx::json& o, const char* key) { return boolean(require(o, key)); }

template <typename Read>
auto optional(const vx::json& o, const char* key, Read read) -> std::optional<decltype(read(o))> {
  auto found = find(o, key);
  if (!found || found->is_null()) return std::nullopt;
  return read(*found);
}
inline std::optional<std::string> opt_text(const vx::json& o, const char* key) { return optional(o, key, text); }
inline std::optional<std::int64_t> opt_int(const vx::json& o, const char* key) { return optional(o, key, integer); }
inline std::optional<bool> opt_bool(const vx::json& o, const char* key) { return optional(o, key, boolean); }
inline std::optional<double> opt_real(const vx::json& o, const char* key) { return optional(o, key, real); }

// A list that may be absent (empty then), each element read by `read`.
template <typename Read>
auto list(const vx::json& o, const char* key, Read read) -> std::vector<decltype(read(o))> {
  std::vector<decltype(read(o))> out;
  auto found = find(o, key);
  if (!found || found->is_null()) return out;
  for (const auto& element : array(*found)) out.push_back(read(element));
  return out;
}

}  // namespace backup_data::json_in
