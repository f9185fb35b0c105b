#pragma once
// Planning cards: which card the Tasks page shows now (week, morning, evening, month, the switch question or only
// the "Plan my day" button), the small memory that carries between calls, the answers that close a card, the
// planning settings, and the week and month figures. Dates are the person's local dates (UTC plus the caller's
// offset); weeks run Monday to Sunday. Every operation that reads the memory to decide what it writes holds one
// BEGIN IMMEDIATE transaction for the whole of it, so two callers never interleave a read and a write.
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "tasks/goals.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_checks.hpp"
#include "tasks/tasks_edit.hpp"
#include "tasks/tasks_plan.hpp"
#include "tasks/tasks_record.hpp"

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
vx::ordered_json category_count_to_json(const CategoryCount& entry);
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

// A stored or sent count: a whole number from 0 to 4294967295, else json_read::Error.
std::uint32_t read_counter(const vx::json& value);

// ---- Receipt: what one save changed, with the earlier state of each thing, enough to take the save back ----

struct Before {
  std::int64_t id = 0;
  std::string status;
  std::optional<std::string> due_date, due_time;
  bool starred = false;
  std::optional<std::string> timebox_start;
  std::optional<std::int64_t> timebox_min;
  friend bool operator==(const Before&, const Before&) = default;
  static Before of(const tasks::Task& task);
};
struct Finished {
  Before before;
  std::int64_t record_id = 0;
  bool repeating = false;
  friend bool operator==(const Finished&, const Finished&) = default;
};
struct PlanBefore {
  std::string kind, starts_on;
  std::optional<tasks::Plan> before;
  friend bool operator==(const PlanBefore&, const PlanBefore&) = default;
};
struct NoteBefore {
  std::string key;
  std::optional<std::string> value;
  friend bool operator==(const NoteBefore&, const NoteBefore&) = default;
};
struct FinishedGoal {
  std::int64_t id = 0;
  std::string name;
  friend bool operator==(const FinishedGoal&, const FinishedGoal&) = default;
};
struct Receipt {
  std::vector<std::int64_t> created;
  std::vector<Before> changed;
  std::vector<Finished> completed;
  std::optional<PlanBefore> plan;
  std::vector<NoteBefore> notes;
  std::uint32_t skips_in_row = 0, skips_total = 0;
  std::optional<std::int64_t> tomorrow_first;
  std::optional<std::string> tomorrow_for;
  std::vector<std::int64_t> own_time_kept, reminder_added;
  std::vector<FinishedGoal> goals_finished;
  friend bool operator==(const Receipt&, const Receipt&) = default;

  // Empty lists, with the four memory values copied from the memory as it stands before the first change.
  static Receipt starting_from(const Memory& memory);
  // Records the task as it is now, the first time the save meets it, and gives it back. "That task is not open
  // any more." when it is gone.
  tasks::Task remember(sqlite3* db, std::int64_t id);
};
vx::ordered_json receipt_to_json(const Receipt& receipt);
// Strict; throws json_read::Error naming the record it expected ("struct Receipt", "struct Before" …).
Receipt receipt_from_json(const vx::json& value);

// ---- Saves: the day, the week and the evening. Each checks its whole input first, then writes step by step,
// recording each change in its receipt just before it is made; a failed step takes back what the receipt holds.
// The checks, the steps and the settle all run inside one write transaction (whole_save), so that a process killed
// at any moment leaves the store as it was or the whole save with its card answered, never a part of it.

struct Carry {
  std::int64_t task_id = 0;
  std::string action;
  std::optional<std::string> to;
};
struct Pick {
  std::int64_t task_id = 0;
  std::optional<std::string> start;
  std::optional<std::int64_t> minutes;
};
struct DaySave {
  std::vector<Carry> carried;
  std::vector<Pick> three;
  std::string ifthen_when, ifthen_then;
};
struct WeekItem {
  std::optional<std::int64_t> task_id;
  std::string title, notes, source_text;
  std::optional<std::string> due_date, due_time;
  std::optional<tasks::Repeat> repeat;
  std::optional<std::string> reminder;
  std::optional<std::int64_t> duration_min;
  std::string bucket;
};
struct WeekSave {
  std::vector<WeekItem> items;
  std::vector<std::int64_t> top;
  std::string ifthen_when, ifthen_then;
};
struct EveningSave {
  std::vector<std::int64_t> done;
  std::string note;
  std::optional<std::int64_t> first_tomorrow;
};
// Object or array forms, trailing values defaulted, surplus refused; throw json_read::Error.
DaySave day_save_from_json(const vx::json& value);
WeekSave week_save_from_json(const vx::json& value);
EveningSave evening_save_from_json(const vx::json& value);

// The shared checks: the cleaned texts, or vx::Failure with the sentence the person sees. Dates and times are
// the task store's own checks (trimmed; blank is none).
using tasks::clean_date;
using tasks::clean_time;
std::pair<std::string, std::string> clean_ifthen(std::string_view when, std::string_view then);
// An open top-level task that is not a reminder item.
tasks::Task open_top_level(sqlite3* db, std::int64_t id);
// Writes the day or week row after recording the row it replaces in the receipt.
void set_week_or_day_plan(sqlite3* db, std::string_view now, Receipt& receipt, std::string_view kind,
                          std::string_view starts_on, const std::vector<std::int64_t>& ids, std::string_view when,
                          std::string_view then);

tasks::TaskPatch pick_patch(const tasks::Task& task, std::string_view today, const std::optional<std::string>& start,
                            std::optional<std::int64_t> minutes);
// "at_time" when a pick's start should remind the person, else none.
std::optional<std::string> start_reminder(sqlite3* db, const reminders::Ctx& ctx, const tasks::Task& task,
                                          const tasks::TaskPatch& patch);
std::string bucket_of(std::string_view text);

Receipt save_day(sqlite3* db, const reminders::Ctx& ctx, const DaySave& input);
Receipt save_week(sqlite3* db, const reminders::Ctx& ctx, const WeekSave& input);
Receipt save_evening(sqlite3* db, const reminders::Ctx& ctx, const EveningSave& input);

// Runs one save (its checks, steps and settle) inside one write transaction and commits it. When the save throws,
// its compensation from the receipt has already run inside that transaction: what stands then is committed (the
// store as it was, a commit of no change of the person's, or the partly-saved state, answered so only when that
// commit went through) and the failure thrown on.
Receipt whole_save(sqlite3* db, const std::function<Receipt()>& save);
// The last step of every save: marks the card answered (and tomorrow's first task) in one transaction; when that
// cannot be written the whole save is taken back and the failure thrown.
Receipt settle(sqlite3* db, const reminders::Ctx& ctx, const Receipt& receipt, Card card,
               std::optional<std::int64_t> first_tomorrow);
// Takes one save back from its receipt, step by step, every step tried; the first failure's text, or none. Only
// a receipt of a planning save is taken (its notes are day notes, its plan a day or week row); any other is
// refused whole before any step. The steps run inside one write transaction (a savepoint inside a save's own),
// committed with whatever steps succeeded, so that a kill never leaves half an undo.
std::optional<std::string> undo(sqlite3* db, const reminders::Ctx& ctx, const Receipt& receipt);
// The undo of a receipt that a caller sends back: only one the app gave out is taken (each save keeps the digest
// of its receipt beside the tasks), else kNotAReceipt before any step, so that a receipt made up or changed on the
// way cannot erase or change what no save did.
std::optional<std::string> undo_issued(sqlite3* db, const reminders::Ctx& ctx, const Receipt& receipt);

// The failure path of a save: takes back what the receipt holds, then throws the step's failure (or, when that
// could not be taken back either, an unfinished undo that whole_save answers with the partly-saved sentence once its
// commit holds what stands, both texts logged). Called inside whole_save's transaction: when the store has rolled
// that back whole, or no step had changed a row, nothing stands and the step's failure is thrown as it is.
[[noreturn]] void take_back(sqlite3* db, const reminders::Ctx& ctx, const Receipt& receipt,
                            const std::string& failure);
// Throws the first failure of an undo as the person hears it: a task kept because it was changed since says
// itself what stands.
[[noreturn]] void refuse_undo(const std::string& first_failure);

// The sentences and the limit the three saves share.
inline constexpr const char* kNotOpen = "That task is not open any more.";
inline constexpr const char* kSameTask = "Each of the three is a different task.";
inline constexpr const char* kTooManyLines = "That is more than one plan can hold.";
inline constexpr std::size_t kMostLines = 100;
inline constexpr const char* kNotAReceipt = "That is not a receipt of a planning save.";
inline constexpr const char* kPartlySaved = "That plan was only partly saved. Check your tasks, then try again.";

}  // namespace planning
