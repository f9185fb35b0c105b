#include "assistant/router/assistant_pushback.hpp"

#include <limits>

#include "common/json_read.hpp"

namespace assistant_pushback {

namespace {

std::uint32_t count_of(const vx::json& value) {
  const std::int64_t n = json_read::integer(value);
  if (n < 0 || n > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
    throw json_read::Error(json_read::invalid_value(value, "u32"));
  return static_cast<std::uint32_t>(n);
}

}  // namespace

vx::ordered_json to_json(const Ladder& ladder) {
  vx::ordered_json out = vx::ordered_json::object();
  out["asked"] = ladder.asked;
  out["shown"] = ladder.shown;
  out["ended"] = ladder.ended;
  out["relented"] = ladder.relented;
  out["said"] = vx::or_null(ladder.said);
  return out;
}

Ladder ladder_from_json(const vx::json& value) {
  const json_read::Fields fields(value, "Ladder", 5);
  Ladder out;
  if (const vx::json* v = fields.find(0, "asked")) out.asked = count_of(*v);
  if (const vx::json* v = fields.find(1, "shown")) out.shown = count_of(*v);
  if (const vx::json* v = fields.find(2, "ended")) out.ended = json_read::boolean(*v);
  if (const vx::json* v = fields.find(3, "relented")) out.relented = json_read::boolean(*v);
  if (const vx::json* v = fields.find(4, "said")) out.said = json_read::opt_text(*v);
  return out;
}

}  // namespace assistant_pushback
