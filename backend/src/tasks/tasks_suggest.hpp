#pragma once
// The start suggestion: when to begin a piece of work of a given length so that it ends by its deadline, and the
// sentence that offers a reminder then. All moments are on the person's local clock (UTC plus the offset).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace tasks {

struct SuggestedStart {
  bool ok = false;  // false when there is not enough time left
  std::optional<std::string> start_date, start_time, end_date, end_time;
  std::string text;
};

// Throws vx::Failure with the first check that fails.
SuggestedStart suggest_start(std::string_view deadline_date, const std::optional<std::string>& deadline_time,
                             std::int64_t length_min, std::string_view now_utc, std::int64_t offset_minutes);
vx::ordered_json suggested_to_json(const SuggestedStart& suggestion);

}  // namespace tasks
