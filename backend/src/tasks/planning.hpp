#pragma once
// Planning cards: which card the Tasks page shows now (week, morning, evening, month, the switch question or only
// the "Plan my day" button), the small memory that carries between calls, the answers that close a card, the
// planning settings, and the week and month figures. Dates are the person's local dates (UTC plus the caller's
// offset); weeks run Monday to Sunday. Every operation that reads the memory to decide what it writes holds one
// BEGIN IMMEDIATE transaction for the whole of it, so two callers never interleave a read and a write.
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "tasks/goals.hpp"
#include "tasks/reminders.hpp"

namespace planning {

enum class Card : std::uint8_t { none, week, morning, button, switch_style, evening, month };
std::string_view card_word(Card card);
// Trimmed, exactly "week", "morning", "switch", "evening" or "month"; anything else (also "none", "button") is none.
std::optional<Card> parse_card(std::string_view word);

enum class Style : std::uint8_t { top3, flow, boxes };
std::string_view style_word(Style style);

// ---- Memory: the meta value "planning_memory", one compact JSON object with all ten keys in order ----

struct Memory {
  std::optional<std::string> week_answered, day_shown, day_answered, evening_answered, month_answered;
  std::uint32_t skips_in_row = 0, skips_total = 0;
  bool switch_asked = false;
  std::optional<std::int64_t> tomorrow_first;
  std::optional<std::string> tomorrow_for;
  friend bool operator==(const Memory&, const Memory&) = default;

  std::string to_text() const;
  // Strict: a doubled key, a wrong type, a counter out of range or trailing text throws json_read::Error; missing
  // keys take their defaults and unknown keys are skipped.
  static Memory from_text(std::string_view text);
  // Never fails: a missing, unreadable or broken value is the default memory.
  static Memory load(sqlite3* db);
  void save(sqlite3* db) const;
};

// ---- Card choice ----

struct CardFacts {
  std::optional<std::string> previous_month;  // "YYYY-MM", only on days 1 to 7 of a month
  std::int64_t day = 0, minute = 0;
  std::uint32_t open_count = 0;
  bool evening_on = false, quiet_now = false, week_planned = false, day_planned = false, month_review_due = false;
  Style style = Style::top3;
};
// Pure: the card to show and the memory as it must be saved.
std::pair<Card, Memory> decide(const Memory& memory, const CardFacts& facts);

// The clock context of a planning command: now from the clock, the offset checked, the two reminder flags from the
// settings. Throws the clock and time-zone sentences.
reminders::Ctx context(std::int64_t offset);

Style style(sqlite3* db);
bool evening_on(sqlite3* db);
std::uint32_t open_task_count(sqlite3* db);

// ---- Month review ----

struct CategoryCount {
  std::optional<std::string> name, colour;  // none for the tasks without a category
  std::uint32_t count = 0;
  friend bool operator==(const CategoryCount&, const CategoryCount&) = default;
};
struct MonthReview {
  std::string month;
  std::uint32_t total = 0;
  std::vector<CategoryCount> by_category;
  std::uint32_t weeks_planned = 0;
  std::vector<goals::FinishedBrief> goals_finished;
};
struct MonthRange {
  std::string month;           // "YYYY-MM" of the month before the day's month
  std::int64_t first = 0, end = 0;  // its 1st, and the 1st of the day's own month
  friend bool operator==(const MonthRange&, const MonthRange&) = default;
};
MonthRange previous_month(std::int64_t day);
// Distinct Monday-based weeks holding the start date of a plan row of either kind within [first, end).
std::uint32_t weeks_planned(sqlite3* db, std::int64_t first, std::int64_t end);
MonthReview month_review(sqlite3* db, const reminders::Ctx& ctx);
vx::ordered_json month_review_to_json(const MonthReview& review);

// ---- The state of "planning_get" ----

struct PlanningState {
  Style style = Style::top3;
  bool evening = false;
  std::optional<std::string> name;
  Card card = Card::none;
  std::string today, week_start, week_end;
  std::int64_t minute = 0;
  std::optional<std::int64_t> tomorrow_first;
  std::optional<MonthReview> month;
};
PlanningState state(sqlite3* db, const reminders::Ctx& ctx);
vx::ordered_json state_to_json(const PlanningState& state);

// ---- Answers ----

enum class Outcome : std::uint8_t { done, skipped, switched, kept };
// Changes the memory as the answer of that card on that local day says; no database work.
void apply_answer(Memory& memory, Card card, Outcome outcome, std::int64_t day);
// "planning_answer": skipping a card, closing the month review, answering the switch question.
void answer(sqlite3* db, const reminders::Ctx& ctx, std::string_view card_word, std::string_view outcome_word);

// ---- Settings: the profile keys "planning_style" and "planning_evening" ----

struct PlanningSettings {
  Style style = Style::top3;
  bool evening = false;
};
PlanningSettings settings(sqlite3* db);
void set_settings(sqlite3* db, const std::optional<std::string>& style, std::optional<bool> evening);
vx::ordered_json settings_to_json(const PlanningSettings& settings);

// ---- Week progress against the weekly target ----

struct WeekProgress {
  std::string week_start, week_end;
  std::optional<std::uint32_t> goal;
  std::uint32_t done = 0, left = 0, days_left = 0, working_days_in_week = 0, working_days_elapsed = 0;
  std::uint32_t last_week_done = 0;
  std::optional<std::uint32_t> last_week_goal;
  friend bool operator==(const WeekProgress&, const WeekProgress&) = default;
};
// Finished top-level tasks (not reminder items) done from the local midnight of `first` to that of `end`.
std::uint32_t done_between(sqlite3* db, std::int64_t first, std::int64_t end, std::int64_t offset);
using WorkingDays = std::array<bool, 7>;  // Monday to Sunday
WeekProgress progress_from(std::int64_t day, const WorkingDays& working, std::optional<std::uint32_t> target,
                           std::uint32_t done, std::uint32_t last_week_done,
                           std::optional<std::uint32_t> last_week_goal);
WeekProgress week_progress(sqlite3* db, const reminders::Ctx& ctx);
vx::ordered_json week_progress_to_json(const WeekProgress& progress);

// The Monday of a day's week and the date texts of the week.
std::int64_t monday_of(std::int64_t day);

}  // namespace planning
