#pragma once
// Chat mode's jobs and what every assistant mode shares around them: the job catalogue and its forms, the word
// and name functions, the one wording of days, times and lengths, and the read answers that chat mode gives
// from the person's tasks, goals, reminders and pause without asking any model.
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_record.hpp"

namespace goals {
struct GoalCard;
}
namespace tasks {
struct ReminderItem;
}

namespace assistant_tools {

// ---- Jobs, intents and forms ----------------------------------------------------------------------------------

// The 25 jobs in catalogue order; the position is the job's number wherever one is stored.
enum class Tool : std::uint8_t {
  list_tasks, search_completed, goal_status, list_goals, week_report, list_reminders, find_free_time, task_info,
  create_task, update_task, move_task, complete_task, log_done, create_reminder_item, create_goal,
  add_tasks_to_goal, remove_task, plan_day, pause_followups, followups_status, recent_dictations, find_prompt,
  use_prompt, list_snippets, create_snippet,
};
inline constexpr std::size_t kToolCount = 25;
const std::array<Tool, kToolCount>& all_tools();
std::string_view name(Tool tool);
std::string_view offer(Tool tool);
std::string_view description(Tool tool);
// The jobs answered from the data at once.
bool reads_at_once(Tool tool);
// The name with white space around it ignored; the rest must match exactly.
std::optional<Tool> from_name(std::string_view text);

// What the model may choose: plain chat, a piece of writing, or a job.
struct Intent {
  enum class Kind { Chat, Draft, Job } kind = Kind::Chat;
  Tool tool = Tool::list_tasks;  // for Job
  std::string name() const;
  static std::optional<Intent> from_name(std::string_view text);
  friend bool operator==(const Intent&, const Intent&) = default;
};

struct FormStep {
  std::string title, when;
  bool suggested = false;
  friend bool operator==(const FormStep&, const FormStep&) = default;
};

// The filled form of one job; every field empty by default.
struct Form {
  std::string title, when, length, deadline, remind, category, goal, priority, status, notes, task, note, name,
      finish_by, range, words, period, week, day;
  std::vector<FormStep> steps;
  std::vector<std::string> tasks;
  friend bool operator==(const Form&, const Form&) = default;
};

// The intent and whether the model was sure, read from the intent answer; none when it names nothing.
std::optional<std::pair<Intent, bool>> check_router(const vx::json& answer);

// ---- What the model is shown, and the checks of its answers ----------------------------------------------------

vx::json text_field();
vx::json choice(const std::vector<std::string>& options);
vx::json object(const std::vector<std::pair<std::string, vx::json>>& fields);
// The intent answer's schema: "intent" (chat, draft or a job) and "confidence" (high or low).
vx::json router_schema();
// None for a job without a form.
std::optional<vx::json> form_schema(Tool tool);
// The jobs, for both model turns.
std::string tool_system();
std::string form_note(Tool tool, const std::vector<std::string>& categories, const std::vector<std::string>& goals);

struct KnownNames {
  std::vector<std::string> categories, goals;  // at most 30 each; finished goals left out
};
KnownNames names(sqlite3* db, std::string_view today);
// The text, white space collapsed and cut to `limit` characters, when the person said it; else empty.
std::string copied_to(std::string_view text, std::string_view message, std::size_t limit);
// None when the answer is not a JSON object; otherwise the form with only what the person's message supports.
// `known` holds the category names, then the goal names.
std::optional<Form> check_form_with(Tool tool, const vx::json& form, std::string_view message,
                                    const std::vector<std::string>& known);

// "1 day", "3 days".
std::string plural(std::int64_t n, std::string_view one, std::string_view many);

// ---- Words and names --------------------------------------------------------------------------------------------

std::vector<std::string> tokens(std::string_view text);
std::vector<std::string> key_tokens(std::string_view text);
// Whether every key word of `text` was heard.
bool said(std::string_view text, std::string_view heard);
// Whether every key word of the query begins some word of the text.
bool words_fit(std::string_view text, std::string_view query);
// 0 (no match) to 3 (the same name).
std::uint8_t name_score(std::string_view spoken, std::string_view name);
// Levenshtein distance counted in characters.
std::size_t edit_distance(std::string_view a, std::string_view b);

using Candidate = std::pair<std::int64_t, std::string>;
struct Match {
  enum class Kind { One, Several, None } kind = Kind::None;
  std::vector<Candidate> found;  // one for One, the tied ones in candidate order for Several
};
Match match_name(std::string_view spoken, const std::vector<Candidate>& candidates);
std::optional<Candidate> filter_id(std::string_view text, const std::vector<Candidate>& candidates);
// The goals of `goals::list` for the local date (not done first, finished ones after when asked for).
std::vector<Candidate> goals(sqlite3* db, std::string_view today, bool with_finished);
std::vector<Candidate> categories(sqlite3* db);

// ---- Dates, clock and lengths -----------------------------------------------------------------------------------

std::string short_date(std::int64_t day, std::int64_t today);
std::string long_date(std::int64_t day);
std::string day_words(std::int64_t day, std::int64_t today);
std::string clock(std::int64_t minute);
std::string clock_hm(std::int64_t minute);
std::string clock_range(std::int64_t start, std::int64_t length);
// A time of a day, or a time box of `length` minutes from it, as the computer's clock reads it on that day.
std::string box_clock(std::int64_t day, std::int64_t minute, std::optional<std::int64_t> length);
std::string length_words(std::int64_t minutes);
std::optional<std::string> when_words(const std::optional<std::string>& date, const std::optional<std::string>& time,
                                      std::optional<std::int64_t> length, std::int64_t today);
std::string task_when(const tasks::Task& task, std::int64_t today);
// The minute of day of an exact "HH:MM" (hour at most 23, minute at most 59), else none.
std::optional<std::int64_t> valid_time(std::string_view time);

struct Period {
  std::int64_t first = 0, last = 0;
  std::string label;
  friend bool operator==(const Period&, const Period&) = default;
};
std::optional<Period> read_period(std::string_view words, const reminders::Ctx& ctx);

// ---- Read answers -----------------------------------------------------------------------------------------------

struct ReadAnswer {
  std::string text;
  vx::json payload;  // keys in sorted order
};
ReadAnswer result(Tool tool, std::string_view heading, std::string_view text, vx::json data, bool empty,
                  vx::json filter);

// A task as chat mode shows it: twenty keys in a fixed order.
struct TaskRow {
  std::int64_t id = 0;
  std::string uid, title, status, kind;
  std::optional<std::string> due_date, due_time;
  std::optional<std::int64_t> length_min;
  std::optional<std::string> deadline_date, deadline_time;
  std::string when;
  std::optional<std::string> category, category_colour;
  std::optional<std::int64_t> goal_id;
  std::optional<std::string> goal, goal_colour, priority, done_at, note, parent_title;
  vx::ordered_json to_json() const;
};
TaskRow row_of(const tasks::Task& task, std::int64_t today);
vx::ordered_json rows_json(const std::vector<TaskRow>& rows);
// The latest non-empty completion note of the task; none on any failure.
std::optional<std::string> completion_note(sqlite3* db, std::int64_t task_id);

// Throws vx::Failure with the store's sentence, or "That is not something I can read." for a change job.
ReadAnswer run_read(sqlite3* db, Tool tool, const Form& form, const reminders::Ctx& ctx);
ReadAnswer list_tasks(sqlite3* db, const Form& form, const reminders::Ctx& ctx);
ReadAnswer search_completed(sqlite3* db, const Form& form, const reminders::Ctx& ctx);
ReadAnswer goal_status(sqlite3* db, const Form& form, const reminders::Ctx& ctx);
ReadAnswer list_goals(sqlite3* db, const reminders::Ctx& ctx);
// A goal of the goal list, and a reminder item, as cards show them.
vx::json goal_row(const goals::GoalCard& card);
vx::json reminder_row(const tasks::ReminderItem& item);
ReadAnswer week_report(sqlite3* db, const Form& form, const reminders::Ctx& ctx);
ReadAnswer list_reminders(sqlite3* db, const reminders::Ctx& ctx);
ReadAnswer free_time(sqlite3* db, const Form& form, const reminders::Ctx& ctx);
// ", due today", ", 2 days past the finish-by date", … of a goal's days left.
std::string days_part(std::optional<std::int64_t> days_left);

// A task's history: the day it was first planned, its due day now, lateness, when it was made and its moves.
struct DateFacts {
  std::optional<std::int64_t> first, current;
  bool late = false;
  std::int64_t days_late = 0, created = 0, moved = 0, slipped_days = 0, deadline_moved = 0;
  bool done = false;
};
// Throws vx::Failure with the store's sentence, or "I could not find that task any more." for a creation stamp
// that does not read.
DateFacts date_facts(sqlite3* db, const tasks::Task& task, const reminders::Ctx& ctx);
std::string info_sentence(const DateFacts& facts, std::int64_t today);
ReadAnswer task_info(sqlite3* db, std::int64_t task_id, const reminders::Ctx& ctx);

// The hits of several searches counted by task: more searches first, then the later completion.
struct CountedHit {
  std::int64_t task_id = 0;
  std::string done_at;
  std::size_t count = 0;
};
void order_hits(std::vector<CountedHit>& hits);

// ---- Free time --------------------------------------------------------------------------------------------------

inline constexpr std::int64_t kDayStart = 540, kDayEnd = 1080;
using Block = std::pair<std::int64_t, std::int64_t>;
std::vector<Block> busy_blocks(sqlite3* db, std::string_view day);
std::vector<Block> free_slots(const std::vector<Block>& blocks, std::int64_t from, std::int64_t to,
                              std::int64_t shortest);

}  // namespace assistant_tools
