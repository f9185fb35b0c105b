#pragma once
// The push-back state a change draft carries while the assistant argues against putting a task off, the "later"
// answers that put a task off, the words for a moved task's new moment and the coach's closing line for it.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"
#include "tasks/coach_candidates.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/tasks_record.hpp"

namespace assistant_resolver {
struct Draft;
}

namespace assistant_pushback {

struct Ladder {
  std::uint32_t asked = 0, shown = 0;
  bool ended = false, relented = false;
  std::optional<std::string> said;
  friend bool operator==(const Ladder&, const Ladder&) = default;
};

// An object of the five keys in order, `said` null when absent.
vx::ordered_json to_json(const Ladder& ladder);
// From an object (missing keys at their defaults, other keys ignored) or an array of the five values; throws
// json_read::Error on any other value or a value of the wrong type.
Ladder ladder_from_json(const vx::json& value);

// The whole normalised message is one of the "later" answers ("later", "not now please", …).
bool says_later(std::string_view message);

// The moved task's new date and time: the draft's, else the task's (its time only when the draft moved the date).
std::pair<std::optional<std::string>, std::optional<std::string>> new_moment(const tasks::Task& task,
                                                                          const assistant_resolver::Draft& draft);
// "later", a day phrase, "today at 6:40 PM" or the due phrase of another day.
std::string when_words(const tasks::Task& task, const assistant_resolver::Draft& draft, const reminders::Ctx& ctx);

// The coach's facts about the task with `voice` speaking for every task. Throws vx::Failure on a database error.
coach::Facts facts_for(sqlite3* db, const reminders::Ctx& ctx, std::string_view voice, const tasks::Task& task,
                       const reminders::Memory& memory);
// The coach's line accepting the move, recorded in its memory; none for the plain voice or on any failure.
std::optional<std::string> closing_line(sqlite3* db, const reminders::Ctx& ctx, std::string_view voice,
                                        const tasks::Task& task, std::string_view when, std::uint64_t seed);

}  // namespace assistant_pushback
