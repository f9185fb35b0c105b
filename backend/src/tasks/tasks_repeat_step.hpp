#pragma once
// Stepping a repeat rule: the next day of the series after a day, the next due day after a round is done (by the
// rule's anchor), and the live task of a done copy's series. Rules are read as stored, normalised or not.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tasks/tasks_repeat.hpp"

namespace tasks {

// The next day of the rule strictly after `day`.
std::int64_t step(const Repeat& rule, std::int64_t day);

struct NextDue {
  bool alive = true;  // false once the next day lies past last_round_day
  std::int64_t day = 0;
  friend bool operator==(const NextDue&, const NextDue&) = default;
};
// The last day a round of the rule may fall on: its until date where it has one, and never a day past the last year
// a task's date can hold, where the series ends alike.
std::int64_t last_round_day(const Repeat& rule);
// How many further steps the catch-up walk takes at most before it settles for the day it reached.
inline constexpr int kCatchUpSteps = 40000;
NextDue next_due(const Repeat& rule, std::int64_t due_day, std::int64_t done_day);

struct LiveSeries {
  std::int64_t id;
  std::string status;
};
// The live task of the series of a done copy, while it is not removed and still repeats.
std::optional<LiveSeries> live_series_of(sqlite3* db, std::int64_t done_copy_id);
// True for a row that a completion left as the record of one round of a series (whatever became of the series).
bool is_round_record(sqlite3* db, std::int64_t id);

}  // namespace tasks
