#pragma once
// A task's repeat rule: the record, its JSON forms, the check applied before it is stored, and its row in
// `repeat_rule`. Rows are written once and never updated: a changed rule is a new row.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace tasks {

struct Repeat {
  std::optional<std::int64_t> id;
  std::string kind;  // daily, weekdays, weekly, monthly_day, monthly_nth, yearly
  std::int64_t every = 1;
  std::optional<std::string> by_day;     // "mon,wed,fri"
  std::optional<std::int64_t> month_day;  // 1 to 31, or -1 for the last day
  std::optional<std::int64_t> nth;        // 1 to 5, or -1 for the last
  std::string anchor;                    // fixed, catch_up, after_done
  std::optional<std::string> until_date;

  friend bool operator==(const Repeat&, const Repeat&) = default;
};

// From an object or an array of the eight values in order; throws json_read::Error with the reader's text.
Repeat repeat_from_json(const vx::json& value);
// An object with all eight keys in order, none as null.
vx::ordered_json repeat_to_json(const Repeat& rule);

// The rule as it is stored, checked against the first date (the task's due date); throws vx::Failure.
Repeat normalise_repeat(const Repeat& rule, std::string_view first_date);

// Weekday numbers (Monday 0), distinct and ascending; throws vx::Failure "That repeat is not one the app knows."
std::vector<int> parse_days(std::string_view text);
// The same list without the failure, for readers of stored rules: unreadable text gives the empty list.
std::vector<int> days_or_none(const std::optional<std::string>& text);
std::string days_text(const std::vector<int>& days);
// "mon" … "sun".
const char* day_word(int weekday);

// On the caller's connection and inside its transaction; database errors throw vx::Failure.
std::optional<Repeat> load_repeat(sqlite3* db, std::int64_t id);
std::int64_t insert_repeat(sqlite3* db, const Repeat& rule);

}  // namespace tasks
