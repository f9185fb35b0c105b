// The planning memory as it is stored: one compact JSON object under the meta key "planning_memory".
#include <fmt/format.h>

#include <limits>

#include "common/json_read.hpp"
#include "tasks/planning.hpp"
#include "tasks/tasks_services.hpp"

namespace planning {
namespace {

// Turns the planning memory into JSON text and back, and keeps it as a single meta value. Writing
// always puts out every key, while reading takes missing keys as defaults and passes over unknown
// ones. Reading is otherwise strict, but load catches the errors, so one field of the wrong type
// means the whole memory starts from its defaults.
constexpr const char* kMetaKey = "planning_memory";

}  // namespace

// Accepts 0 to 4294967295; -1 or 4294967296 is refused, not wrapped by the cast. The receipt reads
// its two skip counters through this as well.
std::uint32_t read_counter(const vx::json& value) {
  const std::int64_t n = json_read::integer(value);
  if (n < 0 || n > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
    throw json_read::Error(json_read::invalid_value(value, "u32"));
  return static_cast<std::uint32_t>(n);
}

std::string Memory::to_text() const {
  // The key names must stay the same as those in from_text: a key renamed only here would be
  // ignored on reading, and its value would silently fall back to the default.
  vx::ordered_json out;
  out["week_answered"] = vx::or_null(week_answered);
  out["day_shown"] = vx::or_null(day_shown);
  out["day_answered"] = vx::or_null(day_answered);
  out["evening_answered"] = vx::or_null(evening_answered);
  out["month_answered"] = vx::or_null(month_answered);
  out["skips_in_row"] = skips_in_row;
  out["skips_total"] = skips_total;
  out["switch_asked"] = switch_asked;
  out["tomorrow_first"] = vx::or_null(tomorrow_first);
  out["tomorrow_for"] = vx::or_null(tomorrow_for);
  return out.dump();
}

Memory Memory::from_text(std::string_view text) {
  const vx::json value = json_read::parse_strict(text);
  if (!value.is_object()) throw json_read::Error(json_read::invalid_type(value, "struct Memory"));
  Memory memory;
  for (const auto& [key, field] : value.items()) {
    if (key == "week_answered") memory.week_answered = json_read::opt_text(field);
    else if (key == "day_shown") memory.day_shown = json_read::opt_text(field);
    else if (key == "day_answered") memory.day_answered = json_read::opt_text(field);
    else if (key == "evening_answered") memory.evening_answered = json_read::opt_text(field);
    else if (key == "month_answered") memory.month_answered = json_read::opt_text(field);
    else if (key == "skips_in_row") memory.skips_in_row = read_counter(field);
    else if (key == "skips_total") memory.skips_total = read_counter(field);
    else if (key == "switch_asked") memory.switch_asked = json_read::boolean(field);
    else if (key == "tomorrow_first") memory.tomorrow_first = json_read::opt_integer(field);
    else if (key == "tomorrow_for") memory.tomorrow_for = json_read::opt_text(field);
  }
  return memory;
}

Memory Memory::load(sqlite3* db) {
  try {
    const auto text = tasks::meta_get(db, kMetaKey);
    // Nothing stored yet gives the same defaults as a broken value.
    return text ? from_text(*text) : Memory{};
  } catch (const std::exception&) {
    return Memory{};  // a broken value starts afresh; the next save replaces it
  }
}

// Replaces the whole value, so a caller that changes one field should start from a loaded Memory,
// or the others are reset.
void Memory::save(sqlite3* db) const { tasks::meta_set(db, kMetaKey, to_text()); }

}  // namespace planning
