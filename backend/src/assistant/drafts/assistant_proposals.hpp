#pragma once
// Proposal cards as the windows see them. Until the change drafts land, messages are shown as stored; the card
// keys that stay inside the backend are taken off whatever is announced.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/json.hpp"
#include "tasks/reminders.hpp"

namespace assistant_proposals {

// The message prepared for the screen at `now` (UTC stamp); nothing is stored.
assistant_store::Message mark_for_screen(assistant_store::Message message, std::string_view now);
// Drops "draft", "words" and "undo" from a proposal's payload and "private" from a chat or draft payload.
void strip_internal(assistant_store::Message& message);

// Today's plan: up to three of today's tasks and the open ones carried to tomorrow. Until the day plan lands it
// refuses with "Planning the day is not available in this build yet.".
struct PlanPick {
  std::int64_t task_id = 0;
  std::string title;
  std::optional<std::string> start;
  std::optional<std::int64_t> minutes;
  std::optional<std::string> why;
  bool included = true;
};
struct PlanCarry {
  std::int64_t task_id = 0;
  std::string title, was;
  bool included = true;
};
struct DayPlan {
  std::vector<PlanPick> picks;
  std::vector<PlanCarry> carry;
  std::string line;
};
DayPlan plan_day(sqlite3* db, const reminders::Ctx& ctx);

// The card of a finished draft: (card text, card payload). Until the change drafts land it refuses with "That
// change is not available in this build yet.".
std::pair<std::string, vx::json> build_kept(sqlite3* db, const assistant_resolver::Draft& draft,
                                            const reminders::Ctx& ctx, std::string_view now, std::string_view words);

}  // namespace assistant_proposals
