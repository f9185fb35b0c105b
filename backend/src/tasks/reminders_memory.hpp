#pragma once
// The follow-up memory: what the coach said, the not-now tasks, the let-go offers and the dismissal streak, kept
// as one compact JSON document under the meta key "coach_history". Loading never fails (a broken document reads as
// an empty memory); saving prunes to the last 31 days and the newest 400 lines. Every change outside the follow-up
// pass goes through `Memory::change`, which loads, edits and saves inside one write transaction, so that two
// answers given at once both count. Beside it: the list of time slots already checked in on ("slot_checkins").
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/coach.hpp"

namespace reminders {

struct Memory {
  coach::History history;
  std::int64_t last_dismissed_event = 0;  // the newest task event when the last follow-up was dismissed
  std::uint32_t dismissals_in_row = 0;
  friend bool operator==(const Memory&, const Memory&) = default;

  static Memory load(sqlite3* db);
  // Prunes this memory, then writes it. Throws vx::Failure on a database error.
  void save(sqlite3* db, std::int64_t today);
  // Load, edit, save in one BEGIN IMMEDIATE (or inside the caller's open transaction); answers the saved memory.
  static Memory change(sqlite3* db, std::int64_t today, const std::function<void(Memory&)>& edit);
};

// The stored form, and back: a text that is not exactly the stored form reads as the empty memory. The streak
// reset against the journal is load's, not this reader's.
std::string stored_text(const Memory& memory);
Memory memory_from_text(std::string_view text);

// The keys ("<task id>@<slot end minute>") of the slots already checked in on; empty when missing or malformed.
std::vector<std::string> asked_slots(sqlite3* db);
// Writes the keys as the stored list. Throws vx::Failure.
void save_asked_slots(sqlite3* db, const std::vector<std::string>& keys);
// Keeps the keys whose slot ended less than 4321 minutes before now (or ends later), in order.
void prune_asked(std::vector<std::string>& keys, std::int64_t now_min);
// Timed open tasks due yesterday or today that want their end check-in, by id. Throws vx::Failure.
std::vector<std::int64_t> slot_candidates(sqlite3* db, std::int64_t today);

}  // namespace reminders
