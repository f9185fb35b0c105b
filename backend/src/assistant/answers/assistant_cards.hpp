#pragma once
// The task and goal cards a reply shows under its answer.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "assistant/runtime/assistant_tools2.hpp"
#include "common/json.hpp"
#include "tasks/reminders.hpp"

namespace assistant_cards {

// The cards of what a job listed last and of the tasks it changed: {"read": card or null, "changed": card or
// null}, or nothing when there is nothing to show.
std::optional<vx::ordered_json> results(sqlite3* tasks_db, const reminders::Ctx& context,
                                        const std::optional<assistant_tools2::Seen>& seen,
                                        const std::vector<std::int64_t>& changed);

}  // namespace assistant_cards
