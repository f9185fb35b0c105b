#pragma once
// The task, goal and reminder cards of a runtime job's reply, and the two commands the chat view's cards use:
// fresh task rows for a card already on screen, and a note of the status the person set on a card. Every card is
// read back from the tasks database when it is made, so it shows what is stored; nothing here keeps state.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/runtime/assistant_tools2.hpp"
#include "common/json.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_record.hpp"

namespace assistant_cards {

inline constexpr std::size_t kCardRows = 20;      // task rows, goal rows or reminder rows on one card
inline constexpr std::size_t kFreshIdsMost = 40;  // ids in one fresh-rows request, repeats counted
inline constexpr const char* kTooManyIds = "That is too many tasks to look at in one go.";
inline constexpr const char* kTaskGone = "That task is not here any more.";
inline constexpr const char* kUnknownStatus = "A card can set To do, In progress, Waiting or Done.";

// A task as a card shows it: the chat's task row and its starred flag.
vx::ordered_json task_card(const tasks::Task& task, std::int64_t day);

struct Rows {
  vx::ordered_json rows = vx::ordered_json::array();
  std::size_t not_looked_at = 0;
};
// The rows of the ids in order, at most `limit`; a task that is missing or cannot be read is left out.
Rows cards_of(sqlite3* db, std::int64_t day, const std::vector<std::int64_t>& ids, std::size_t limit);

// A card of "tool" "cards" with its defaults, the data's keys laid over them.
vx::ordered_json result(std::string_view heading, std::string_view view, const vx::ordered_json& data,
                        std::size_t more);

// The read card and the changed card of a finished job; none when neither has a row.
std::optional<vx::ordered_json> results(sqlite3* db, const reminders::Ctx& context,
                                        const std::optional<assistant_tools2::Seen>& seen,
                                        const std::vector<std::int64_t>& changed);

// {"rows", "gone"} for up to 40 ids, each once in the order first asked; throws vx::Failure with the sentence.
vx::ordered_json fresh_rows(sqlite3* db, std::int64_t day, const std::vector<std::int64_t>& ids);

// The command bodies, through the chat service's backend.
vx::ordered_json assistant_task_rows(const assistant_chat::AppBackend& backend, const std::vector<std::int64_t>& ids,
                                     std::optional<std::int64_t> offset_minutes);
void assistant_note_task_status(const assistant_chat::AppBackend& backend, std::int64_t conversation_id,
                                std::int64_t task_id, const std::string& status);

}  // namespace assistant_cards
